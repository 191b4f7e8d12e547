/*
 * Keeps the state of the invoices page and loads its history. A choice of period or date is stored
 * first, then getInvoices() derives the date range from the stored values, waits for the reply and
 * emits changed(). Loads may overlap, so load_ numbers them and a reply that is not the latest is
 * dropped. Selecting and posting go straight to the invoice provider.
 */
#include "page_states/invoicePageState.h"

#include "models/invoice.h"
#include "models/syncedInvoice/invoiceSynced.h"
#include "runtime/clock.h"
#include "services/invoiceList.h"
#include "states/invoiceStateProvider.h"

#include <QDebug>
#include <QPointer>

namespace tuvek {

const QStringList& InvoicePageState::periods() {
    static const QStringList list{QStringLiteral("Today"), QStringLiteral("Last Week"), QStringLiteral("Month"),
                                  QStringLiteral("Custom")};
    return list;
}

// Holds the types the header only declares, which is why the accessors and the destructor are
// defined in this file: unique_ptr needs Data complete to delete it.
struct InvoicePageState::Data {
    DateTime fromDate;
    DateTime toDate;
    std::vector<InvoiceSynced> syncedInvoices;
};

InvoicePageState::InvoicePageState(InvoicePageServices services, QObject* parent)
    : QObject(parent), services_(services),
      d_(std::make_unique<Data>(Data{services.clock.now(), services.clock.now(), {}})) {}

InvoicePageState::~InvoicePageState() = default;

const DateTime& InvoicePageState::fromDate() const { return d_->fromDate; }
const DateTime& InvoicePageState::toDate() const { return d_->toDate; }
const std::vector<InvoiceSynced>& InvoicePageState::syncedInvoices() const { return d_->syncedInvoices; }

// The flag is cleared before the load, whatever its outcome, so a later call does not repeat a
// failed load; retryHistory() does that.
void InvoicePageState::firstShown() {
    if (!isFirstLoad_) return;
    isFirstLoad_ = false;
    getInvoices();
}

void InvoicePageState::onTabChange(int tab) {
    selectedTab_ = tab;
    if (tab == bulkUploadTab) services_.invoices.setSelectedInvoice(nullptr);
    Q_EMIT changed();
}

void InvoicePageState::onDropDownSelection(const QString& period) {
    selectedPeriod_ = period;
    isLoading_ = true;
    Q_EMIT changed();
    getInvoices();
}

// Leaves selectedPeriod_ as it is; getInvoices() passes the period and both dates to
// periodDates().
void InvoicePageState::onFromDateInvoiceSelected(const DateTime& date) {
    d_->fromDate = date;
    isLoading_ = true;
    Q_EMIT changed();
    getInvoices();
}

void InvoicePageState::onToDateInvoiceSelected(const DateTime& date) {
    d_->toDate = date;
    isLoading_ = true;
    Q_EMIT changed();
    getInvoices();
}

void InvoicePageState::onSyncedInvoiceSelection(std::size_t index) {
    // The list may have been replaced since the view took its index.
    if (index >= d_->syncedInvoices.size()) return;
    try {
        // Makes a new Invoice, so the selection stays valid when a later load replaces
        // syncedInvoices.
        services_.invoices.setSelectedInvoice(std::make_shared<Invoice>(toInvoice(d_->syncedInvoices[index])));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("onSyncedInvoiceSelection: ") + QString::fromUtf8(e.what());
    }
}

void InvoicePageState::postNow(std::shared_ptr<Invoice> invoice) {
    if (!invoice || invoice->syncing || invoice->synced) return;
    services_.invoices.syncInvoice(std::move(invoice), true);
}

QCoro::Task<void> InvoicePageState::getInvoices() {
    // If load 1 still waits when a new choice starts load 2, the reply of load 1 finds load_ at 2
    // and is dropped. isLoading_ then stays true until load 2 replies.
    const std::uint64_t load = ++load_;
    isLoading_ = true;
    Q_EMIT changed();
    const auto [from, to] =
        periodDates(selectedPeriod_, civilTime(toLocal(services_.clock.now())), civilTime(d_->fromDate), civilTime(d_->toDate));
    QPointer<InvoicePageState> self(this);
    // The services outlive every page; the page state may not.
    auto list = co_await fetchInvoiceList(services_.http, services_.env, services_.store, from, to);
    // self must be tested first: load_ is a member and cannot be read once this object is gone.
    if (!self || load != load_) co_return;
    historyFailed_ = !list;
    if (list && !list->empty()) d_->syncedInvoices = std::move(*list);
    isLoading_ = false;
    Q_EMIT changed();
}

}  // namespace tuvek
