/*
 * Shows the provider's invoices as a table whose rows run opposite to the provider's positions.
 * The row count that views know is cached in rows_, and the provider's changed signal brings it up
 * to date. invoiceAt() turns a row into a position, and data() builds its texts, state and
 * selection flag from the invoice found there. While the cached and the live count differ, rows
 * read as empty instead of showing a neighbour's invoice.
 */
#include "page_states/invoiceListModel.h"

#include "models/invoice.h"
#include "page_states/invoiceDetail.h"
#include "states/invoiceStateProvider.h"
#include "text/screenText.h"


namespace tuvek {

InvoiceListModel::InvoiceListModel(InvoiceStateProvider& invoices, QObject* parent)
    : QAbstractTableModel(parent), invoices_(invoices), rows_(static_cast<int>(invoices.count())) {
    connect(&invoices_, &InvoiceStateProvider::changed, this, &InvoiceListModel::providerChanged);
}

// rows_ changes between beginResetModel() and endResetModel(), so views never meet a count they
// were not told of. Going from 5 to 6 invoices resets the model; staying at 5 repaints the cells
// and keeps the views' scroll and current row.
void InvoiceListModel::providerChanged() {
    const int now = static_cast<int>(invoices_.count());
    if (now != rows_) {
        beginResetModel();
        rows_ = now;
        endResetModel();
    } else if (rows_ > 0) {
        // Same count: flags, selection or values changed; views repaint what they show.
        Q_EMIT dataChanged(index(0, 0), index(rows_ - 1, columnCount_ - 1));
    }
}

int InvoiceListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int InvoiceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

// With 5 invoices, row 0 is position 5 - 1 - 0 = 4 and row 4 is position 0. Requiring rows_ to
// equal the live count keeps a row from naming another invoice before providerChanged() has run,
// and keeps the unsigned subtraction from wrapping. Callers must expect null.
std::shared_ptr<Invoice> InvoiceListModel::invoiceAt(int row) const {
    const std::size_t count = invoices_.count();
    if (row < 0 || row >= rows_ || static_cast<std::size_t>(rows_) != count) return nullptr;
    return invoices_.invoiceAt(count - 1 - static_cast<std::size_t>(row));
}

// The same mirroring the other way: position 1 of 5 is row 3. npos is not a position, so it must
// be caught before the subtraction.
int InvoiceListModel::rowOf(const std::string& number) const {
    const std::size_t at = invoices_.positionOf(number);
    if (at == InvoiceStateProvider::npos) return -1;
    return static_cast<int>(invoices_.count() - 1 - at);
}

// synced is tested first, so an invoice with both flags set counts as synced.
InvoiceListModel::State InvoiceListModel::stateOf(const Invoice& invoice) {
    if (invoice.synced) return State::synced;
    if (invoice.syncing) return State::syncing;
    return State::pending;
}

void InvoiceListModel::setStacked(bool stacked) {
    if (stacked == stacked_) return;
    stacked_ = stacked;
    // The state column reads the same in both layouts, so the range ends at amountsColumn. Without
    // rows there is no valid index to report.
    if (rows_ > 0) Q_EMIT dataChanged(index(0, 0), index(rows_ - 1, amountsColumn));
}

QVariant InvoiceListModel::data(const QModelIndex& index, int role) const {
    // Turns away an index that is invalid, out of range, of another model or below a parent,
    // before its row and column are used.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto invoice = invoiceAt(index.row());
    if (!invoice) return {};
    const State state = stateOf(*invoice);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case numberColumn: {
            const QString number = orEmpty(invoice->invoiceNumber);
            // Narrow: number, time and amounts stacked in one cell.
            return stacked_ ? number + u'\n' + screenDateTime(invoice->createdAt) + u'\n' + invoiceRowSubtitle(*invoice)
                            : number;
        }
        case timeColumn: return stacked_ ? QString() : screenDateTime(invoice->createdAt);
        case amountsColumn: return stacked_ ? QString() : invoiceRowSubtitle(*invoice);
        case stateColumn:
            switch (state) {
            case State::synced: return QStringLiteral("✔ Synced");
            case State::syncing: return QStringLiteral("⟳ Posting…");
            case State::pending: return QStringLiteral("⟳ Post now");
            }
        }
        return {};
    case Qt::ToolTipRole:
        if (index.column() == stateColumn && state == State::pending) return QStringLiteral("Post this invoice now");
        return {};
    case kStateRole: return static_cast<int>(state);
    case kSelectedRole: {
        const auto selected = invoices_.selectedInvoice();
        // Compared by number, not by pointer: the selected invoice may be a separate object, such
        // as one built from a history entry.
        return selected && selected->invoiceNumber == invoice->invoiceNumber;
    }
    default: return {};
    }
}

QVariant InvoiceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case numberColumn: return QStringLiteral("Invoice");
    case timeColumn: return QStringLiteral("Created");
    case amountsColumn: return QStringLiteral("Amounts");
    case stateColumn: return QStringLiteral("State");
    default: return {};
    }
}

}  // namespace tuvek
