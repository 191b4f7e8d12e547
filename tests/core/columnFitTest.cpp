// Column widths of a table from what each column's texts need.

#include "page_states/columnFit.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tuvek {
namespace {

TEST(FitColumns, SharesTheWidthOrSaysItCannot) {
    // In the first case 130 less the fitted 30 leaves 100 for two equal shares. In the second,
    // shares of 1 and 3 would give 25 and 75; 25 is below the least of 40, so the first takes 40
    // and the other the 60 left. Among the eight columns 420 is left to share; the three held at
    // their least take 220, and 200 over the remaining 6.2 shares gives 70, 80 and 48.
    struct Case {
        const char* name;
        std::vector<ColumnNeed> columns;  // share, whole, least
        int available;
        std::optional<std::vector<int>> widths;
    } cases[] = {
        {"fitted columns whole, the rest shared", {{1, 0, 10}, {1, 0, 10}, {0, 30, 10}}, 130, std::vector{50, 50, 30}},
        {"a share below its least takes its least", {{1, 0, 40}, {3, 0, 0}}, 100, std::vector{40, 60}},
        {"shares are rounded down", {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, 100, std::vector{33, 33, 33}},
        {"exactly the width", {{0, 40, 10}, {1, 0, 60}}, 100, std::vector{40, 60}},
        {"fitted columns down to their least", {{0, 80, 30}, {1, 0, 20}}, 60, std::vector{30, 30}},
        {"too narrow even so", {{0, 50, 50}, {1, 0, 20}}, 60, std::nullopt},
        {"only fitted columns", {{0, 25, 5}, {0, 35, 5}}, 60, std::vector{25, 35}},
        // The item table's shares: three columns fall to their least in turn.
        {"eight columns",
         {{2.2, 0, 20}, {2.5, 0, 60}, {1.5, 0, 30}, {2, 0, 70}, {0, 120, 70}, {0, 60, 60}, {2, 0, 70}, {2, 0, 80}},
         600,
         std::vector{70, 80, 48, 70, 120, 60, 70, 80}},
        {"no columns", {}, 10, std::vector<int>{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widths = fitColumns(c.columns, c.available);
        EXPECT_EQ(widths, c.widths);
        // No widths means that even the least ones do not fit, as with 50 + 20 against 60, so
        // there is nothing to measure.
        if (!widths) continue;
        // Rounding down may leave some width unused: three times 33 is 99 of 100.
        EXPECT_LE(std::accumulate(widths->begin(), widths->end(), 0), c.available);
        for (std::size_t i = 0; i < widths->size(); ++i) EXPECT_GE((*widths)[i], c.columns[i].least) << i;
    }
}

}  // namespace
}  // namespace tuvek
