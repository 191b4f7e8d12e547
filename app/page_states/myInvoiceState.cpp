/*
 * Loads the bills and the tax total for the bills page and leads on to other pages. The two loads
 * are separate coroutines that store their result and emit changed(). Bill loads can overlap when
 * the period changes, so load_ numbers them; the tax total does not depend on the period and has
 * no such number. Both check that this object still exists after waiting.
 */
#include "page_states/myInvoiceState.h"

#include "models/myInvoice/myInvoices.h"
#include "runtime/clock.h"
#include "services/myInvoiceList.h"
#include "states/envState.h"
#include "states/homeStateProvider.h"
#include "states/invoiceStateProvider.h"

#include <QDebug>
#include <QPointer>

namespace tuvek {

// The chosen text itself goes to billsDates(), so these labels are values as well as captions, and
// the initial selectedPeriod_ must match one of them.
const QStringList& MyInvoiceState::periods() {
    static const QStringList list{QStringLiteral("Last Month"), QStringLiteral("6 Month")};
    return list;
}

MyInvoiceState::MyInvoiceState(MyInvoiceServices services, QObject* parent)
    : QObject(parent), services_(services) {}

// Neither call waits for the other: each runs to its first wait and returns, so the replies can
// arrive in either order.
void MyInvoiceState::firstShown() {
    if (firstShown_) return;
    firstShown_ = true;
    getMyInvoices();
    getTaxCollection();
}

void MyInvoiceState::onDropDownSelection(const QString& period) {
    selectedPeriod_ = period;
    loading_ = true;
    Q_EMIT changed();
    getMyInvoices();
}

void MyInvoiceState::openMyInvoiceDetails(std::shared_ptr<MyInvoices> bill) {
    // The bill is selected before the page changes, so the details page finds it when it opens.
    services_.invoices.setSelectedMyInvoice(std::move(bill));
    services_.home.setActivePage(HomePages::myInvoiceDetails);
}

void MyInvoiceState::onProfileSelected() { services_.home.setActivePage(HomePages::profile); }

void MyInvoiceState::onMysInvoiceSelected() { services_.home.setActivePage(HomePages::myInvoices); }

QCoro::Task<void> MyInvoiceState::getMyInvoices() {
    QPointer<MyInvoiceState> self(this);
    const std::uint64_t load = ++load_;
    try {
        const auto [from, to] = billsDates(selectedPeriod_, services_.clock.now());
        // The services outlive every page; this state may not.
        BillsReply reply = co_await tuvek::getMyInvoices(
            AnalyticsAccess{services_.http, services_.env, services_.store}, from, to);
        // After the wait this object may be gone, so self is tested before load_ is read. If a
        // second period was chosen meanwhile, load is 1 and load_ is 2, and the older reply is
        // dropped.
        if (!self || load != load_) co_return;
        // The old bills go on a failed or empty reply too, so the message never stands beside
        // bills of another period.
        bills_.clear();
        switch (reply.kind) {
        case BillsReply::Kind::bills:
            // Bills are shared, so one handed to openMyInvoiceDetails() outlives the clearing of
            // this list by a later load.
            for (MyInvoices& b : reply.bills) bills_.push_back(std::make_shared<MyInvoices>(std::move(b)));
            message_.clear();
            break;
        case BillsReply::Kind::none: message_ = QStringLiteral("No Invoices found!"); break;
        case BillsReply::Kind::failed: message_ = QStringLiteral("Could not load the invoices."); break;
        }
        loading_ = false;
        Q_EMIT changed();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("getMyInvoices: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> MyInvoiceState::getTaxCollection() {
    QPointer<MyInvoiceState> self(this);
    try {
        const auto [from, to] = taxCollectionDates(services_.clock.now());
        // The tuvek:: prefix is needed: inside the class the plain name would find this member
        // instead of the service function. The same holds in getMyInvoices().
        const double total = co_await tuvek::getTaxCollection(
            AnalyticsAccess{services_.http, services_.env, services_.store}, from, to);
        if (!self) co_return;
        taxTotal_ = total;
        loading_ = false;
        Q_EMIT changed();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("getTaxCollection: ") + QString::fromUtf8(e.what());
    }
}

}  // namespace tuvek
