#pragma once

// The points of the dashboard's sales chart and workbook: which series a
// period shows and the date and total of each point.

#include "services/dashboardAnalysis.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace tuvek {

namespace periods {
inline const QString today = QStringLiteral("Today");
inline const QString last7Days = QStringLiteral("Last 7 Days");
inline const QString last30Days = QStringLiteral("Last 30 Days");
inline const QString currentYear = QStringLiteral("Current Year");
}  // namespace periods

// The choices of the period drop-down, in order.
QStringList salesPeriods();

// The index into SalesSeries that `period` shows: "Today" the daily series (1),
// "Current Year" the yearly one (2), the others the series at index 0.
int seriesIndexFor(const QString& period);

// The chosen series of `series` for `period`; null when there is none.
const Json* chosenSeries(const SalesSeries& series, const QString& period);

// The first day that the sales request of `period` asks for, given today.
QDate periodStart(const QString& period, const QDate& today);

// One chart point: a local date and the total sales as a whole number.
struct MonthlySales {
    QDate date;
    std::int64_t total = 0;
    friend bool operator==(const MonthlySales&, const MonthlySales&) = default;
};

// The points of one series, in their order: date = (`year`, "month" or 0,
// "day" or 0) rolled over; total = "totalsales" read as an integer, else as a
// decimal cut toward zero. Points that are not objects, whose "month" or "day"
// is not a whole number, or whose "totalsales" is not a text holding a number
// are left out.
std::vector<MonthlySales> buildMonthlyGraphData(const Json* series, int year);

}  // namespace tuvek
