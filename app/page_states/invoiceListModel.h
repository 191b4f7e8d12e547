#pragma once

// The local queue as a table: one row per invoice of InvoiceStateProvider,
// greatest number (as text) first. Rows are read from the box through the
// provider on demand, so a queue of a million invoices costs no more than the
// rows in view.

#include <QAbstractTableModel>

#include <memory>

namespace tuvek {

class InvoiceStateProvider;
struct Invoice;

class InvoiceListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { numberColumn, timeColumn, amountsColumn, stateColumn, columnCount_ };
    enum class State { synced, syncing, pending };
    // Qt::UserRole + 1: the row's State as an int; + 2: whether it is the selected invoice.
    static constexpr int kStateRole = Qt::UserRole + 1;
    static constexpr int kSelectedRole = Qt::UserRole + 2;

    explicit InvoiceListModel(InvoiceStateProvider& invoices, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Narrow windows stack number, time and amounts in the first column.
    void setStacked(bool stacked);
    bool stacked() const { return stacked_; }

    std::shared_ptr<Invoice> invoiceAt(int row) const;
    // The row of an invoice number; -1 when it is not queued.
    int rowOf(const std::string& number) const;
    static State stateOf(const Invoice& invoice);

private:
    void providerChanged();

    InvoiceStateProvider& invoices_;
    int rows_ = 0;
    bool stacked_ = false;
};

}  // namespace tuvek
