#pragma once

// Column widths of a table for the width it has, from what each column's
// texts need. Plain arithmetic on pixels, so a test reaches it without fonts.

#include <optional>
#include <span>
#include <vector>

namespace tuvek {

// What one column needs, in pixels, margins included.
struct ColumnNeed {
    double share = 0;  // its part of the width the fitted columns leave; 0: fitted to its content
    int whole = 0;     // its widest text on one line
    int least = 0;     // its widest word: any narrower and a word is cut
};

// Widths of `columns`, in their order, summing to at most `available`.
// Fitted columns (share 0) take `whole` where the table then fits, else
// `least`. The others share what is left in proportion (rounded down); one
// whose part is below its `least` takes its `least` and the rest share again.
// None when the table does not fit even so.
std::optional<std::vector<int>> fitColumns(std::span<const ColumnNeed> columns, int available);

}  // namespace tuvek
