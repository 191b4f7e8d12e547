#include "pages/dashboard/salesChart.h"

#include "page_states/salesPoints.h"
#include "theme/theme.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QProgressBar>
#include <QBoxLayout>
#include <QStackedLayout>
#include <QValueAxis>

#include <algorithm>

namespace tuvek {

namespace {

QDateTime dayStart(const QDate& d) { return d.startOfDay(); }

// Ticks on whole days: the span grows to a multiple of the step, so every
// label names a day and no two labels crowd each other.
void fitDateAxis(QDateTimeAxis* axis, QDate first, QDate last, bool months) {
    if (months) {
        first = QDate(first.year(), first.month(), 1);
        last = QDate(last.year(), last.month(), 1).addMonths(1);
        int span = (last.year() - first.year()) * 12 + last.month() - first.month();
        const int step = span <= 7 ? 1 : (span <= 14 ? 2 : 3);
        span = (span + step - 1) / step * step;
        axis->setFormat(QStringLiteral("MMM yyyy"));
        axis->setRange(dayStart(first), dayStart(first.addMonths(span)));
        axis->setTickCount(span / step + 1);
        return;
    }
    if (first == last) {
        first = first.addDays(-1);
        last = last.addDays(1);
    }
    qint64 span = first.daysTo(last);
    const qint64 step = span <= 8 ? 1 : (span <= 16 ? 2 : (span <= 35 ? 5 : (span <= 70 ? 10 : 30)));
    span = (span + step - 1) / step * step;
    axis->setFormat(QStringLiteral("dd MMM"));
    axis->setRange(dayStart(first), dayStart(first.addDays(span)));
    axis->setTickCount(static_cast<int>(span / step) + 1);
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
    chart_->setMargins(QMargins(4, 4, 8, 4));
    chart_->setBackgroundRoundness(0);
    view_ = new QChartView(chart_, this);
    view_->setObjectName(QStringLiteral("chartView"));
    view_->setRenderHint(QPainter::Antialiasing);

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(progressHolder);
    stack_->addWidget(view_);
}

bool SalesChart::showsProgress() const { return stack_->currentIndex() == 0; }

void SalesChart::draw(const SalesSeries& series, bool loading, const QString& period, const QDate& today) {
    if (loading) {
        stack_->setCurrentIndex(0);
        return;
    }
    stack_->setCurrentIndex(1);
    chart_->removeAllSeries();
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
    if (!points.empty()) first = last = points.front().date;
    for (const MonthlySales& p : points) {
        line->append(static_cast<qreal>(dayStart(p.date).toMSecsSinceEpoch()), static_cast<qreal>(p.total));
        highest = std::max(highest, p.total);
        first = std::min(first, p.date);
        last = std::max(last, p.date);
    }

    auto* x = new QDateTimeAxis;
    x->setObjectName(QStringLiteral("dateAxis"));
    fitDateAxis(x, first, last, period == periods::currentYear);
    x->setTitleText(period == periods::currentYear ? QStringLiteral("Month") : QStringLiteral("Date"));
    auto* y = new QValueAxis;
    y->setObjectName(QStringLiteral("salesAxis"));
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
    line->attachAxis(x);
    line->attachAxis(y);
}

}  // namespace tuvek
