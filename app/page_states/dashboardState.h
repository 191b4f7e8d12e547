#pragma once

// What the dashboard does apart from its widgets: the totals, the sales series
// of the chosen period, the workbook of that series and the once-per-build
// changelog. Made anew on every visit; a reply that arrives after the page is
// gone, or after a newer chart request started, is dropped.

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

// After the Qt headers: moc cannot parse what the JSON header pulls in first.
#include "services/dashboardAnalysis.h"

#include <cstdint>
#include <optional>

namespace tuvek {

struct BuildSettings;
class Clock;

struct DashboardServices {
    AnalyticsAccess analytics;
    const Clock& clock;
    QString downloadsDir;
    QString versionTag;  // the running build: version "+" build number
};

class DashboardState : public QObject {
    Q_OBJECT
public:
    static inline const QStringList kChangelog = {QStringLiteral("Foodics Bug fixed"), QStringLiteral("Profile UI fixed"),
                                                  QStringLiteral("SemperPOS Integration added")};

    explicit DashboardState(DashboardServices services, QObject* parent = nullptr);

    const QString& selectedPeriod() const { return selectedPeriod_; }
    const QString& totalTax() const { return totalTax_; }
    const QString& totalAmount() const { return totalAmount_; }
    const QString& invoiceCount() const { return invoiceCount_; }
    const SalesSeries& salesSeries() const { return salesSeries_; }
    bool chartLoading() const { return chartLoading_; }
    // The totals are asked for and not yet answered.
    bool totalsLoading() const { return totalsLoading_; }
    // The last request failed: its figures are not known (never shown as
    // zeros, which an authority with no sales answers).
    bool totalsFailed() const { return totalsFailed_; }
    bool chartFailed() const { return chartFailed_; }
    bool firstLoad() const { return firstLoad_; }
    const DashboardServices& services() const { return services_; }

    // The page is placed: on the first call the totals and the chart are
    // fetched; every call runs the changelog check. Nothing is awaited.
    void start();
    // A period was chosen (also the one shown): the chart loads again.
    void onDropDownSelection(const QString& period);
    // Asks again after a failure.
    void retryTotals();
    void retryChart();
    // Writes the series held now as the workbook of the selected period; its
    // path, or nullopt when it could not be written.
    std::optional<QString> saveExcel() const;

    // The fetches and the check, awaitable for tests.
    QCoro::Task<void> getAnalysisData();
    QCoro::Task<void> getDailySalesGraph();
    QCoro::Task<void> getAppVersion();

    // The sales request's two dates for the selected period, from the clock.
    std::pair<QString, QString> salesDates() const;

Q_SIGNALS:
    void changed();
    void changelogDue();

private:
    DashboardServices services_;
    QString selectedPeriod_ = QStringLiteral("Last 7 Days");
    QString totalTax_ = QStringLiteral("0");
    QString totalAmount_ = QStringLiteral("0");
    QString invoiceCount_ = QStringLiteral("0");
    SalesSeries salesSeries_;
    bool chartLoading_ = true;
    bool totalsLoading_ = true;
    bool totalsFailed_ = false;
    bool chartFailed_ = false;
    bool firstLoad_ = true;
    std::uint64_t chartRequest_ = 0;   // the newest chart fetch; older replies are dropped
    std::uint64_t totalsRequest_ = 0;  // the same for the totals
};

// The running build's version tag, "0.1.0+1"; "" when the build names no version.
QString runningVersionTag(const BuildSettings& settings);

// "appVersion" of the box "appInfo"; "" when absent.
QString storedVersionTag(store::Store& store);

}  // namespace tuvek
