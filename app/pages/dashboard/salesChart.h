#pragma once

// The dashboard's sales line chart: a progress ring while loading, a message
// with "Retry" when the series could not be fetched, else the series of the
// selected period over a date axis.

#include <QDate>
#include <QWidget>

// After the Qt headers: moc cannot parse what the JSON header pulls in first.
#include "services/dashboardAnalysis.h"

class QChart;
class QChartView;
class QProgressBar;
class QStackedLayout;

namespace tuvek {

class SalesChart : public QWidget {
    Q_OBJECT
public:
    explicit SalesChart(QWidget* parent = nullptr);

    // Draws what the dashboard holds now; `today` gives the points their year.
    void draw(const SalesSeries& series, bool loading, bool failed, const QString& period, const QDate& today);

    QChart* chart() const { return chart_; }
    bool showsProgress() const;
    bool showsFailure() const;

Q_SIGNALS:
    void retryRequested();

private:
    QStackedLayout* stack_;
    QProgressBar* progress_;
    QChartView* view_;
    QChart* chart_;
};

}  // namespace tuvek
