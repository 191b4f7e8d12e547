/*
 * Picks the series that a period shows, works out the day its request starts from, and turns a
 * JSON series into dated whole totals. The two helpers read one member of a point each and give
 * nullopt for a value they cannot use, on which buildMonthlyGraphData leaves the point out.
 */
#include "services/salesPoints.h"

#include "text/numberText.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace tuvek {

namespace {

// A whole-number member; 0 when absent or null, nullopt when of another kind.
std::optional<int> wholeMember(const Json& point, const char* key) {
    const auto it = point.find(key);
    if (it == point.end() || it->is_null()) return 0;
    if (!it->is_number_integer()) return std::nullopt;
    const auto v = it->get<std::int64_t>();
    if (v < -100000 || v > 100000) return std::nullopt;  // QDate cannot roll that far sensibly
    return static_cast<int>(v);
}

std::optional<std::int64_t> totalOf(const Json& point) {
    const auto it = point.find("totalsales");
    if (it == point.end() || !it->is_string()) return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    std::int64_t whole = 0;
    // Read as an integer first, so that large totals keep the digits a double would round. "12.9"
    // stops at the point, goes on as a decimal and gives 12; "-12.9" gives -12.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (ec == std::errc() && end == text.data() + text.size()) return whole;
    const std::optional<double> value = decimalFromText(text, false);
    // The bound lies below 2^63, so the cast cannot overflow; the negated comparison turns NaN
    // away too.
    if (!value || !(std::fabs(*value) < 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*value));
}

}  // namespace

QStringList salesPeriods() { return {periods::today, periods::last7Days, periods::last30Days, periods::currentYear}; }

int seriesIndexFor(const QString& period) {
    if (period == periods::today) return 1;
    if (period == periods::currentYear) return 2;
    return 0;
}

const Json* chosenSeries(const SalesSeries& series, const QString& period) {
    const auto index = static_cast<std::size_t>(seriesIndexFor(period));
    // A list too short for the index, or an entry that is no array, gives null, which
    // buildMonthlyGraphData turns into no points.
    if (index >= series.size() || !series[index].is_array()) return nullptr;
    return &series[index];
}

QDate periodStart(const QString& period, const QDate& today) {
    const int y = today.year();
    const int m = today.month();
    const int d = today.day();
    if (period == periods::currentYear) return rolledDate(y - 1, 12, 31);
    if (period == periods::last30Days) return rolledDate(y, m - 1, d);
    // On 3 March 2025 the day is -4, which rolls back to 24 February.
    if (period == periods::last7Days) return rolledDate(y, m, d - 7);
    return rolledDate(y, m, d - 1);
}

std::vector<MonthlySales> buildMonthlyGraphData(const Json* series, int year) {
    std::vector<MonthlySales> points;
    if (!series || !series->is_array()) return points;
    for (const Json& point : *series) {
        if (!point.is_object()) continue;
        const std::optional<int> month = wholeMember(point, "month");
        const std::optional<int> day = wholeMember(point, "day");
        const std::optional<std::int64_t> total = totalOf(point);
        if (!month || !day || !total) continue;
        points.push_back({rolledDate(year, *month, *day), *total});
    }
    return points;
}

}  // namespace tuvek
