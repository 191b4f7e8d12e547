/*
 * Loads the dashboard's totals and sales chart in two independent coroutines and checks whether
 * the running version is new. Each load has its own request counter, so a late reply to an older
 * request is dropped without disturbing the other load. The flags for loading and failure are set
 * before changed is emitted, so the page reads a consistent state.
 */
#include "page_states/dashboardState.h"

#include "models/boxNames.h"
#include "services/salesPoints.h"
#include "runtime/buildSettings.h"
#include "runtime/clock.h"
#include "runtime/storeRuntime.h"
#include "services/excelHandler.h"
#include "store/store.h"
#include "text/isoTime.h"

#include <QDebug>
#include <QPointer>

namespace tuvek {

DashboardState::DashboardState(DashboardServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

void DashboardState::start() {
    // Cleared before the fetches begin, so a second start does not repeat them; the version check
    // below runs on each start.
    if (firstLoad_) {
        firstLoad_ = false;
        Q_EMIT changed();
        getAnalysisData();
        getDailySalesGraph();
    }
    getAppVersion();
}

void DashboardState::onDropDownSelection(const QString& period) {
    // Stored before the fetch, because getDailySalesGraph takes its dates from this member through
    // salesDates.
    selectedPeriod_ = period;
    chartLoading_ = true;
    chartFailed_ = false;
    Q_EMIT changed();
    getDailySalesGraph();
}

void DashboardState::retryTotals() {
    totalsLoading_ = true;
    totalsFailed_ = false;
    Q_EMIT changed();
    getAnalysisData();
}

// Choosing the current period again gives a retry the same reset and fetch as a new choice.
void DashboardState::retryChart() { onDropDownSelection(selectedPeriod_); }

std::optional<QString> DashboardState::saveExcel() const {
    return generateExcel(salesSeries_, selectedPeriod_, services_.downloadsDir, services_.clock);
}

std::pair<QString, QString> DashboardState::salesDates() const {
    // The clock is read once for both dates, so a call around midnight cannot mix two days.
    const CivilTime now = civilTime(services_.clock.now());
    const QDate today(now.year, now.month, now.day);
    return {analyticsDateText(periodStart(selectedPeriod_, today)), analyticsDateText(today)};
}

QCoro::Task<void> DashboardState::getAnalysisData() {
    QPointer<DashboardState> self(this);
    const std::uint64_t ticket = ++totalsRequest_;
    // A copy held by the coroutine, so the fetch does not depend on services_ if the page is
    // deleted meanwhile.
    const AnalyticsAccess access = services_.analytics;
    const QStringList totals = co_await getDashboardAnalysis(access);
    if (!self || ticket != totalsRequest_) co_return;
    totalsLoading_ = false;
    // Three texts mean success, in the order tax, amount, count. With another number the totals
    // already held stay as they are and the failure flag is raised.
    totalsFailed_ = totals.size() != 3;
    if (totalsFailed_) {
        Q_EMIT changed();
        co_return;
    }
    totalTax_ = totals[0];
    totalAmount_ = totals[1];
    invoiceCount_ = totals[2];
    firstLoad_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> DashboardState::getDailySalesGraph() {
    QPointer<DashboardState> self(this);
    const std::uint64_t ticket = ++chartRequest_;
    const AnalyticsAccess access = services_.analytics;
    const auto [fromDate, toDate] = salesDates();
    SalesSeries series = co_await getDailySale(access, fromDate, toDate);
    // The page is gone, or the user chose a period since: a newer fetch owns the chart.
    if (!self || ticket != chartRequest_) co_return;
    // A failed fetch keeps the series held (the workbook still has it) but
    // says so instead of drawing it as this period's.
    chartFailed_ = series.empty();
    if (!series.empty()) salesSeries_ = std::move(series);
    chartLoading_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> DashboardState::getAppVersion() {
    QPointer<DashboardState> self(this);
    try {
        store::Store& store = services_.analytics.store;
        const QString tag = services_.versionTag;
        if (tag.isEmpty()) co_return;  // no version of the running build: no dialog
        const QString stored = storedVersionTag(store);
        // With nothing stored, as on a first run, the code goes on: the tag is written and the
        // changelog is due, just as after a version change.
        if (!stored.isEmpty() && stored == tag) co_return;
        store::Box& box = store.openBox(boxes::kAppInfo);
        box.put("appVersion", store::Value(tag.toStdString()));
        // The signal waits for the flush, and an exception on the way skips it.
        auto durable = flushed(box);
        co_await durable;
        if (self) Q_EMIT self->changelogDue();
    } catch (const std::exception& e) {
        qDebug() << "getAppVersion:" << e.what();
    } catch (...) {
        qDebug() << "getAppVersion: unknown failure";
    }
}

QString runningVersionTag(const BuildSettings& settings) {
    const std::string& version = settings.appVersion;
    const std::string& build = settings.buildNumber;
    // Both parts are needed: version 1.2 and build 7 give "1.2+7". With either missing the tag is
    // empty, and getAppVersion stops before it touches the box.
    if (version.empty() || build.empty()) return {};
    return QString::fromStdString(version + "+" + build);
}

QString storedVersionTag(store::Store& store) {
    const store::Value* v = store.openBox(boxes::kAppInfo).get("appVersion");
    // A missing entry and one that is not text both read as "", so getAppVersion treats them as
    // nothing stored.
    const auto* text = v ? v->getIf<std::string>() : nullptr;
    return text ? QString::fromStdString(*text) : QString();
}

}  // namespace tuvek
