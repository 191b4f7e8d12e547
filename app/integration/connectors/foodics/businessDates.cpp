#include "integration/connectors/foodics/businessDates.h"

#include "integration/connectors/foodics/transportService.h"
#include "integration/engine/dayReach.h"

#include <algorithm>
#include <chrono>

namespace tuvek::foodics {

namespace {

constexpr std::int64_t kDayMicros = 86'400'000'000LL;

std::string daysBefore(const std::string& date, int days) {
    return calendarDayText(*calendarDay(date) - std::chrono::days(days));
}

// Where reading starts without a kept day.
std::string firstWithoutKeptDay(const RunContext& ctx, const std::string& ruleDate) {
    // A record from before the dates were kept: the date before the one the
    // last success asked, as that run may have asked it only minutes before it turned.
    if (const auto since = ctx.lastFetchStart())
        return RunContext::dateText({since->micros - 2 * kDayMicros, since->isUtc});
    return ruleDate;
}

}  // namespace

BusinessDates businessDates(const RunContext& ctx) {
    BusinessDates out;
    const std::string ruleDate = businessDate(ctx);
    if (ctx.customDate()) {
        out.read = out.reach = {ruleDate};
        out.keep = false;
        return out;
    }
    std::string first = ctx.resumeDay().value_or(firstWithoutKeptDay(ctx, ruleDate));
    // Kept under a clock that ran ahead: the rule's date was never read whole.
    first = std::min(first, ruleDate);
    const std::string oldest = daysBefore(ruleDate, kMostDatesBack);
    if (first < oldest) {
        out.tooOld = {first, daysBefore(oldest, 1)};
        first = oldest;
    }
    std::vector<std::string> dates = RunContext::daysFrom(first, ruleDate);
    if (dates.size() > kMostDatesPerRun) {
        out.reach.assign(dates.begin(), dates.begin() + kMostDatesPerRun + 1);
        out.read.assign(dates.begin(), dates.begin() + kMostDatesPerRun);
    } else {
        out.read = out.reach = std::move(dates);
    }
    // Only the rule's date may still get orders; a date after the ones read is
    // left open for the next run to start at.
    out.firstOpen = out.reach.size() - 1;
    return out;
}

}  // namespace tuvek::foodics
