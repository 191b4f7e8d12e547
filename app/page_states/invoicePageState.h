#pragma once

// What the invoices page does, without widgets: its tab, the history's period
// and load, the selection through InvoiceStateProvider, and posting a queued
// invoice by hand. Made afresh on every visit of the page.

#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace tuvek {

class Clock;
class EnvState;
struct Invoice;
struct InvoiceSynced;
namespace store {
struct DateTime;
}
class HttpClient;
class InvoiceStateProvider;
namespace store {
class Store;
}

struct InvoicePageServices {
    InvoiceStateProvider& invoices;
    HttpClient& http;
    const EnvState& env;
    store::Store& store;
    const Clock& clock;
};

class InvoicePageState : public QObject {
    Q_OBJECT
public:
    enum Tab { localTab = 0, historyTab = 1, bulkUploadTab = 2 };
    static const QStringList& periods();  // "Today", "Last Week", "Month", "Custom"

    explicit InvoicePageState(InvoicePageServices services, QObject* parent = nullptr);

    int selectedTab() const { return selectedTab_; }
    const QString& selectedPeriod() const { return selectedPeriod_; }
    ~InvoicePageState() override;
    const store::DateTime& fromDate() const;
    const store::DateTime& toDate() const;
    bool isLoading() const { return isLoading_; }
    // The latest history load failed (the list shown is an older one, or none).
    bool historyFailed() const { return historyFailed_; }
    const std::vector<InvoiceSynced>& syncedInvoices() const;

    // The first showing of the page: the history for "Today" loads once.
    void firstShown();
    // "Upload Bulk Invoice" clears the selection; the other tabs keep it.
    void onTabChange(int tab);
    void onDropDownSelection(const QString& period);
    void onFromDateInvoiceSelected(const store::DateTime& date);
    void onToDateInvoiceSelected(const store::DateTime& date);
    // Shows the history entry in the detail pane; an entry that cannot become
    // an invoice leaves the pane as it was.
    void onSyncedInvoiceSelection(std::size_t index);
    // Posts a queued invoice now, through the queue's one post slot; nothing
    // for one in flight or synced.
    void postNow(std::shared_ptr<Invoice> invoice);

    // Loads the history of the present period. Only the reply of the latest
    // load is applied: one for a period no longer selected is dropped.
    QCoro::Task<void> getInvoices();
    // Loads the history again after a failure.
    void retryHistory() { getInvoices(); }

Q_SIGNALS:
    void changed();

private:
    InvoicePageServices services_;
    int selectedTab_ = localTab;
    QString selectedPeriod_ = QStringLiteral("Today");
    bool isFirstLoad_ = true;
    bool isLoading_ = true;
    bool historyFailed_ = false;
    struct Data;  // the dates and the loaded list (kept out of this header for moc)
    std::unique_ptr<Data> d_;
    std::uint64_t load_ = 0;  // the latest load; older replies are dropped
};

}  // namespace tuvek
