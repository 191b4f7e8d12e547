#pragma once

// The shown invoice's item table, fitted to the width it is given with every
// amount whole: eight columns where they fit, else each line as a block of
// "label amount" rows under its number and name, then the totals. Its height
// is always that of all its rows: the pane around it scrolls.

#include "page_states/invoiceDetail.h"

#include <QTableWidget>

namespace tuvek {

class ItemTableView final : public QTableWidget {
public:
    // `small`: the text a size smaller, so more amounts fit a narrow pane.
    ItemTableView(InvoiceItemTable items, bool small, QWidget* parent);

    // Lays the table out for `width` pixels, its frame included.
    void fit(int width);

private:
    void fill(bool stacked);

    InvoiceItemTable items_;
    int stacked_ = -1;  // the layout the table holds; -1 before the first
};

}  // namespace tuvek
