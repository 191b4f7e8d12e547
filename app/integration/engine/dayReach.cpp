#include "integration/engine/dayReach.h"

#include "integration/engine/readingPlan.h"
#include "text/isoTime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace tuvek {

std::optional<std::chrono::sys_days> calendarDay(const std::string& text) {
    unsigned y = 0, m = 0, d = 0;
    char tail = 0;
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail) != 3) return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year(static_cast<int>(y)), std::chrono::month(m),
                                          std::chrono::day(d)};
    if (!day.ok()) return std::nullopt;
    return std::chrono::sys_days(day);
}

std::string calendarDayText(std::chrono::sys_days n) {
    const std::chrono::year_month_day day(n);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

namespace {

std::chrono::sys_days dayNumber(const std::string& text) {
    const auto day = calendarDay(text);
    if (!day) throw std::invalid_argument("No such day: " + text);
    return *day;
}

// Midnight at the start of `day` in UTC or in local time.
store::DateTime midnight(const std::string& day, bool utc) {
    const std::optional<store::DateTime> at = parseIsoDateTime(day + (utc ? "T00:00Z" : ""));
    if (!at) throw std::invalid_argument("No such day: " + day);
    return *at;
}

// Days before today asked whether they are still open, at the most: far
// beyond any margin a build sets.
constexpr int kMostOpenDaysBack = 400;

}  // namespace

std::string DayRule::dayOf(const store::DateTime& t) const {
    return isoText(store::DateTime{t.micros + aheadMicros, utc}).substr(0, 10);
}

store::DateTime DayRule::endOf(const std::string& day) const {
    const std::string next = calendarDayText(dayNumber(day) + std::chrono::days(1));
    const std::int64_t local = midnight(next, false).micros;
    const std::int64_t own = midnight(next, utc).micros - aheadMicros;
    return {std::max(local, own), false};
}

bool DayRule::isOpen(const std::string& day, const store::DateTime& now, std::int64_t marginMicros) const {
    return now.micros < endOf(day).micros + marginMicros;
}

std::size_t DayRule::firstOpen(const std::vector<std::string>& days, const store::DateTime& now,
                               std::int64_t marginMicros) const {
    for (std::size_t i = 0; i + 1 < days.size(); ++i)
        if (isOpen(days[i], now, marginMicros)) return i;
    return days.empty() ? 0 : days.size() - 1;
}

std::string DayRule::firstOpenDay(const store::DateTime& now, std::int64_t marginMicros) const {
    std::chrono::sys_days day = dayNumber(dayOf(now));
    for (int back = 0; back < kMostOpenDaysBack && isOpen(calendarDayText(day - std::chrono::days(1)), now, marginMicros);
         ++back)
        day -= std::chrono::days(1);
    return calendarDayText(day);
}

std::string DayRule::firstDayToRead(const std::string& first, const ThirdPartyConfig& config,
                                    const store::DateTime& now, std::int64_t marginMicros) const {
    return plan::firstDayToRead(first, dayOf(now), firstOpenDay(now, marginMicros),
                                dayOf({now.micros - plan::kAheadMicros, now.isUtc}), plan::keptAhead(config, now));
}

DayReach::DayReach(std::vector<std::string> days, std::size_t firstOpen, std::size_t retryRoom)
    : days_(std::move(days)),
      // Their count where none is open (business dates past their end).
      firstOpen_(std::min(firstOpen, days_.size())),
      retryRoom_(retryRoom) {
    if (!days_.empty()) progress_.lastAsked = days_.back();
}

bool DayReach::dayEnded(std::size_t i, bool whole, bool asked, std::int64_t page) {
    if (!advancing_) return false;
    const bool open = i >= firstOpen_;
    // After the last day, closed, the next run starts at the day after it.
    const std::string next =
        i + 1 < days_.size() ? days_[i + 1] : calendarDayText(dayNumber(days_[i]) + std::chrono::days(1));
    if (!open && whole) {
        progress_.day = next;
        progress_.page = 1;
        progress_.again = false;
        return false;
    }
    if (!open && asked && retryRoom_ > 0) {
        --retryRoom_;
        progress_.retry.push_back(days_[i]);
        progress_.day = next;
        progress_.page = 1;
        progress_.again = false;
        return true;
    }
    // Its sales may still come, or it is not read yet: the next run starts here.
    // Pages read while it is open may still get sales (the lists go by id):
    // it is marked, so it is read from its first page once it has closed.
    if (open && !whole && page > 1) progress_.retry.push_back(days_[i]);
    progress_.day = days_[i];
    progress_.page = whole ? 1 : page;
    progress_.again = whole;
    advancing_ = false;
    return false;
}

void DayReach::readAgain(std::size_t i) {
    if (!advancing_) return;
    progress_.day = days_[i];
    progress_.page = 1;
    progress_.again = true;
    advancing_ = false;
}

ThirdPartyConfigStore::DayProgress DayReach::progress() const {
    ThirdPartyConfigStore::DayProgress out = progress_;
    if (out.day.empty() && !days_.empty()) out.day = days_.front();
    return out;
}

}  // namespace tuvek
