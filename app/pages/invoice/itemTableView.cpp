#include "pages/invoice/itemTableView.h"

#include "page_states/columnFit.h"

#include <QHeaderView>

#include <optional>
#include <vector>

namespace tuvek {

namespace {

constexpr int kTablePad = 8;  // a cell's text margins (the view's own are 6)

// The columns' shares of the width (0: fitted to its content).
constexpr double kItemShare[8] = {2.2, 2.5, 1.5, 2, 0, 0, 2, 2};

// A cell as the table draws it: the header and the last three rows' labels
// bold, the header shaded.
QTableWidgetItem* itemCell(const QString& text, const QFont& base, bool bold, bool header, Qt::Alignment align) {
    auto* cell = new QTableWidgetItem(text);
    QFont f = base;
    f.setBold(bold);
    cell->setFont(f);
    cell->setTextAlignment(align);
    if (header) cell->setBackground(QColor(0xEE, 0xEE, 0xEE));
    return cell;
}

// What each of the eight columns needs in `font`. Amounts are one word each,
// so a column is never narrower than its widest amount, while headers and
// names may wrap between their words. "(-)Discount" stands over the empty
// cells before its amount, so it widens no column of its own.
std::vector<ColumnNeed> itemColumnNeeds(const InvoiceItemTable& items, const QFont& font) {
    QFont boldFont = font;
    boldFont.setBold(true);
    const QFontMetrics plain(font), bold(boldFont);
    std::vector<ColumnNeed> needs(8);
    for (std::size_t c = 0; c < 8; ++c) needs[c].share = kItemShare[c];
    const auto measure = [&](std::size_t column, const QString& text, bool strong) {
        const QFontMetrics& fm = strong ? bold : plain;
        ColumnNeed& need = needs[column];
        need.whole = std::max(need.whole, fm.horizontalAdvance(text) + kTablePad);
        for (const QString& word : text.split(u' ', Qt::SkipEmptyParts))
            need.least = std::max(need.least, fm.horizontalAdvance(word) + kTablePad);
    };
    for (std::size_t c = 0; c < 8; ++c) {
        measure(c, items.header.value(qsizetype(c)), true);
        for (const QStringList& line : items.lines) measure(c, line.value(qsizetype(c)), false);
        measure(c, items.subtotal.value(qsizetype(c)), c == 0);
    }
    measure(7, items.discount.amount, false);
    measure(0, items.total.label, true);
    measure(7, items.total.amount, true);
    return needs;
}

}  // namespace

ItemTableView::ItemTableView(InvoiceItemTable items, bool small, QWidget* parent)
    : QTableWidget(parent), items_(std::move(items)) {
    setObjectName(QStringLiteral("itemTable"));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    setWordWrap(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (small) {
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        setFont(f);
    }
}

void ItemTableView::fill(bool stacked) {
    const QFont base = font();
    clear();
    clearSpans();
    if (!stacked) {
        setColumnCount(8);
        setRowCount(int(items_.size()));
        int r = 0;
        const auto addRow = [&](const QStringList& cells, bool bold, bool boldLabel, bool shaded) {
            for (int c = 0; c < 8; ++c)
                setItem(r, c, itemCell(cells.value(c), base, bold || (boldLabel && c == 0), shaded, Qt::AlignCenter));
            ++r;
        };
        addRow(items_.header, true, true, true);
        for (const QStringList& line : items_.lines) addRow(line, false, false, false);
        addRow(items_.subtotal, false, true, false);
        // "(-)Discount" stands over the six empty cells before its amount.
        setItem(r, 0, itemCell(items_.discount.label, base, false, false, Qt::AlignRight | Qt::AlignVCenter));
        setSpan(r, 0, 1, 7);
        setItem(r++, 7, itemCell(items_.discount.amount, base, false, false, Qt::AlignCenter));
        setItem(r, 0, itemCell(items_.total.label, base, true, false, Qt::AlignCenter));
        setItem(r, 7, itemCell(items_.total.amount, base, true, false, Qt::AlignCenter));
        return;
    }
    // Too narrow for eight columns: each line as a block of "label amount"
    // rows under its number and name, then the totals; every amount whole.
    setColumnCount(2);
    setRowCount(0);
    const auto add = [&](const QString& label, const QString& value, bool bold, bool shaded) {
        const int r = rowCount();
        insertRow(r);
        setItem(r, 0, itemCell(label, base, bold, shaded, Qt::AlignLeft | Qt::AlignVCenter));
        setItem(r, 1, itemCell(value, base, bold, shaded, Qt::AlignRight | Qt::AlignVCenter));
    };
    const auto block = [&](const QString& title, const QStringList& cells) {
        const int r = rowCount();
        insertRow(r);
        setItem(r, 0, itemCell(title, base, true, true, Qt::AlignLeft | Qt::AlignVCenter));
        setSpan(r, 0, 1, 2);
        for (int c = 2; c < 8; ++c) add(items_.header.value(c), cells.value(c), false, false);
    };
    for (const QStringList& line : items_.lines)
        block(items_.header.value(0) + line.value(0) + u' ' + line.value(1), line);
    block(items_.subtotal.value(0), items_.subtotal);
    add(items_.discount.label, items_.discount.amount, false, false);
    add(items_.total.label, items_.total.amount, true, false);
}

void ItemTableView::fit(int width) {
    const int available = width - 2 * frameWidth();
    const std::optional<std::vector<int>> columns = fitColumns(itemColumnNeeds(items_, font()), available);
    const bool stacked = !columns;
    if (stacked_ != int(stacked)) {
        stacked_ = int(stacked);
        fill(stacked);
    }
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);  // the table fills the pane
    if (columns) {
        for (int c = 0; c < 8; ++c) setColumnWidth(c, (*columns)[std::size_t(c)]);
    } else {
        int amount = 0;
        for (int r = 0; r < rowCount(); ++r)
            if (const QTableWidgetItem* value = item(r, 1))
                amount = std::max(amount, QFontMetrics(value->font()).horizontalAdvance(value->text()) + kTablePad);
        setColumnWidth(0, std::max(1, available - amount));
        setColumnWidth(1, amount);
    }
    resizeRowsToContents();
    int height = 2 * frameWidth();
    for (int row = 0; row < rowCount(); ++row) height += rowHeight(row);
    setFixedHeight(height);
}

}  // namespace tuvek
