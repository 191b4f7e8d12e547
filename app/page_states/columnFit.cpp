/*
 * Fits table columns in at most two tries: content-fitted columns at their widest text, then at
 * their widest word. A try settles those columns first and splits the rest by share; it succeeds
 * when the remaining width is not negative.
 */
#include "page_states/columnFit.h"

namespace tuvek {

namespace {

// The widths with the fitted columns at `whole` or at `least`; `left` is what
// remains of `available` and is negative when they do not fit.
std::vector<int> share(std::span<const ColumnNeed> columns, int available, bool fittedWhole, int& left) {
    const std::size_t n = columns.size();
    std::vector<int> width(n, 0);
    std::vector<bool> placed(n, false);
    left = available;
    for (std::size_t c = 0; c < n; ++c)
        if (columns[c].share == 0) {
            width[c] = fittedWhole ? columns[c].whole : columns[c].least;
            placed[c] = true;
            left -= width[c];
        }
    // Placing a column changes both the remainder and the sum of shares, so the test starts over.
    // With 100 left, equal shares and least widths of 70 and 20, the first column's 50 is too
    // small: it takes 70, and the second gets 30.
    for (bool again = true; again;) {
        again = false;
        double shares = 0;
        for (std::size_t c = 0; c < n; ++c)
            if (!placed[c]) shares += columns[c].share;
        for (std::size_t c = 0; c < n && shares > 0; ++c)
            if (!placed[c] && left * columns[c].share / shares < columns[c].least) {
                width[c] = columns[c].least;
                placed[c] = true;
                left -= columns[c].least;
                again = true;
                break;
            }
        if (!again)
            for (std::size_t c = 0; c < n; ++c)
                if (!placed[c]) width[c] = static_cast<int>(left * columns[c].share / shares);
    }
    return width;
}

}  // namespace

std::optional<std::vector<int>> fitColumns(std::span<const ColumnNeed> columns, int available) {
    for (bool fittedWhole : {true, false}) {
        int left = 0;
        std::vector<int> width = share(columns, available, fittedWhole, left);
        if (left >= 0) return width;
    }
    return std::nullopt;
}

}  // namespace tuvek
