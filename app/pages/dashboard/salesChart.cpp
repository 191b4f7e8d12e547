/*
 * Shows one of three stacked views and redraws the sales line from scratch whenever there is data
 * to show. draw() picks the view first; for the chart it drops the old series and axes, turns the
 * series of the chosen period into dated points, then fits a date axis and a value axis around
 * them. Both axes measure dates and totals as plain numbers, dates being milliseconds at the start
 * of the day. The order in which the constructor fills the stack is what draw(), showsProgress()
 * and showsFailure() count on.
 */
#include "pages/dashboard/salesChart.h"

#include "page_states/salesPoints.h"
#include "theme/theme.h"

#include <QChart>
#include <QChartView>
#include <QCategoryAxis>
#include <QLocale>
#include <QLineSeries>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QBoxLayout>
#include <QStackedLayout>
#include <QValueAxis>

#include <algorithm>

namespace tuvek {

namespace {

// Points and ticks both go through this conversion, so a point lands exactly on the tick of its
// day.
qreal msOf(const QDate& d) { return static_cast<qreal>(d.startOfDay().toMSecsSinceEpoch()); }

// The date axis: labels on whole days (or on the first of each month), the
// span grown to a whole number of steps, so no label falls between days and
// none crowds its neighbour. A date-time axis spaces ticks by time instead,
// which puts month labels off the month boundaries.
QCategoryAxis* dateAxis(QDate first, QDate last, bool months) {
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    std::vector<QDate> ticks;
    if (months) {
        first = QDate(first.year(), first.month(), 1);
        // The end is the first of the month after the last point, so that month is drawn in full.
        // Points from 15 January to 20 March give January to April: span 3, step 1, four labels.
        last = QDate(last.year(), last.month(), 1).addMonths(1);
        const int span = (last.year() - first.year()) * 12 + last.month() - first.month();
        const int step = span <= 8 ? 1 : (span <= 16 ? 2 : 3);
        // Running to span + step puts the last tick on or past the end. January to December makes
        // span 12 and step 2, hence ticks at 0, 2, ... 12, seven labels.
        for (int m = 0; m < span + step; m += step) ticks.push_back(first.addMonths(m));
    } else {
        // A single day would give an axis of no width, so it is widened by a day on each side,
        // which puts the point in the middle of three labels.
        if (first == last) {
            first = first.addDays(-1);
            last = last.addDays(1);
        }
        const qint64 span = first.daysTo(last);
        const qint64 step = span <= 8 ? 1 : (span <= 16 ? 2 : (span <= 35 ? 5 : (span <= 70 ? 10 : 30)));
        // With 30 days of points the span is 29 and the step 5, so the ticks run from 0 to 30 and
        // the axis ends one day after the last point.
        for (qint64 d = 0; d < span + step; d += step) ticks.push_back(first.addDays(d));
    }
    const QString format = months ? QStringLiteral("MMM yyyy") : QStringLiteral("dd MMM");
    // Each category reaches from the previous end value to its own, so starting a millisecond
    // early keeps the first one from being empty. The range set below cuts that millisecond off
    // again.
    axis->setStartValue(msOf(ticks.front()) - 1);
    for (const QDate& t : ticks) axis->append(QLocale::c().toString(t, format), msOf(t));
    axis->setRange(msOf(ticks.front()), msOf(ticks.back()));
    return axis;
}

}  // namespace

SalesChart::SalesChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("salesChart"));
    setFixedHeight(250);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("chartProgress"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(160, 8);
    auto* progressHolder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(progressHolder);
    holderLayout->addWidget(progress_, 0, Qt::AlignCenter);

    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setMargins(QMargins(4, 4, 30, 4));  // room for the last label, centred on the edge
    chart_->setBackgroundRoundness(0);
    view_ = new QChartView(chart_, this);
    view_->setObjectName(QStringLiteral("chartView"));
    view_->setRenderHint(QPainter::Antialiasing);

    auto* failure = new QWidget(this);
    failure->setObjectName(QStringLiteral("chartFailure"));
    auto* message = new QLabel(QStringLiteral("The sales could not be loaded."), failure);
    message->setObjectName(QStringLiteral("chartFailureMessage"));
    auto* retry = new QPushButton(QStringLiteral("Retry"), failure);
    retry->setObjectName(QStringLiteral("chartRetry"));
    connect(retry, &QPushButton::clicked, this, &SalesChart::retryRequested);
    auto* failureLayout = new QVBoxLayout(failure);
    failureLayout->addStretch();
    failureLayout->addWidget(message, 0, Qt::AlignCenter);
    failureLayout->addWidget(retry, 0, Qt::AlignCenter);
    failureLayout->addStretch();

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // The order fixes the indexes used elsewhere: 0 progress, 1 chart, 2 failure.
    stack_->addWidget(progressHolder);
    stack_->addWidget(view_);
    stack_->addWidget(failure);
}

bool SalesChart::showsProgress() const { return stack_->currentIndex() == 0; }

bool SalesChart::showsFailure() const { return stack_->currentIndex() == 2; }

void SalesChart::draw(const SalesSeries& series, bool loading, bool failed, const QString& period, const QDate& today) {
    // Loading wins over a failure, so a retry shows progress at once. The chart keeps its old
    // contents behind the other view until the next full draw.
    if (loading || failed) {
        stack_->setCurrentIndex(loading ? 0 : 2);
        return;
    }
    stack_->setCurrentIndex(1);
    chart_->removeAllSeries();
    // removeAllSeries() deletes the series, but removeAxis() hands the axis back to the caller, so
    // each one is deleted here or it would pile up with every draw.
    for (QAbstractAxis* axis : chart_->axes()) {
        chart_->removeAxis(axis);
        delete axis;
    }

    auto* line = new QLineSeries;
    line->setObjectName(QStringLiteral("salesLine"));
    QPen pen(theme::accent());
    pen.setWidth(2);
    line->setPen(pen);
    line->setPointsVisible(true);
    chart_->addSeries(line);

    const std::vector<MonthlySales> points =
        series.empty() ? std::vector<MonthlySales>{} : buildMonthlyGraphData(chosenSeries(series, period), today.year());
    // Without a series the chart still gets two bare axes, so an empty grid is shown instead of a
    // blank area.
    if (series.empty()) {
        auto* x = new QValueAxis;
        auto* y = new QValueAxis;
        chart_->addAxis(x, Qt::AlignBottom);
        chart_->addAxis(y, Qt::AlignLeft);
        line->attachAxis(x);
        line->attachAxis(y);
        return;
    }

    std::int64_t highest = 0;
    QDate first = today;
    QDate last = today;
    // When the chosen period yields no points, both ends stay at `today` and the axis is laid
    // around it.
    if (!points.empty()) first = last = points.front().date;
    for (const MonthlySales& p : points) {
        line->append(msOf(p.date), static_cast<qreal>(p.total));
        highest = std::max(highest, p.total);
        first = std::min(first, p.date);
        last = std::max(last, p.date);
    }

    QCategoryAxis* x = dateAxis(first, last, period == periods::currentYear);
    x->setObjectName(QStringLiteral("dateAxis"));
    x->setTitleText(period == periods::currentYear ? QStringLiteral("Month") : QStringLiteral("Date"));
    auto* y = new QValueAxis;
    y->setObjectName(QStringLiteral("salesAxis"));
    // A tenth of headroom keeps the peak off the top edge: a highest total of 1000 asks for 1100,
    // which applyNiceNumbers() then widens to round ticks. With nothing sold the axis asks for 0
    // to 10, since a range of 0 to 0 has no height.
    y->setRange(0, highest > 0 ? static_cast<qreal>(highest) * 1.1 : 10.0);
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setTitleText(QStringLiteral("Sales (\u20A6)"));
    QFont labels = x->labelsFont();
    labels.setPointSizeF(8);
    x->setLabelsFont(labels);
    y->setLabelsFont(labels);
    chart_->addAxis(x, Qt::AlignBottom);
    chart_->addAxis(y, Qt::AlignLeft);
    // attachAxis() works only once the series and the axis both belong to the chart, hence after
    // addSeries() and addAxis().
    line->attachAxis(x);
    line->attachAxis(y);
}

}  // namespace tuvek
