#include "integration/engine/readingPlan.h"

#include "integration/engine/dayReach.h"
#include "text/isoTime.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tuvek::plan {

std::string unreadText(const std::string& system, const std::string& from, const std::string& to,
                       const std::string& why) {
    return system + ": what was sold from " + from + " to " + to + " was not read: " + why +
           ". The custom date of developer mode reads a day of it where the source takes one.";
}

std::string tooOldText(const std::string& system, const std::string& from, const std::string& to) {
    return unreadText(system, from, to, "reading goes back at most " + std::to_string(kLongestBackDays) + " days");
}

std::optional<store::DateTime> followUpAt(const RunEnd& end, const store::DateTime& now) {
    const store::DateTime soon{now.micros + kFollowUpMicros, now.isUtc};
    if (end.limitUntil) return end.limitUntil->micros > soon.micros ? *end.limitUntil : soon;
    if (end.failed && !end.movedOn) return std::nullopt;
    if (end.cut) return soon;
    // A step read whole that moved nothing on (a window handed before the
    // clock was put back) would only be asked again.
    if (end.steppedWhole && end.movedOn) return soon;
    return std::nullopt;
}

store::DateTime bySourceClock(const store::DateTime& t, std::optional<std::int64_t> aheadMicros) {
    if (!aheadMicros || *aheadMicros <= kClockSlackMicros || beyondSourceClock(*aheadMicros)) return t;
    return {t.micros - *aheadMicros, t.isUtc};
}

bool beyondSourceClock(std::int64_t aheadMicros) { return aheadMicros > kAheadMicros + kClockSlackMicros; }

std::optional<store::DateTime> RunClock::aheadFrom() const {
    if (!aheadMicros || !beyondSourceClock(*aheadMicros)) return std::nullopt;
    return store::DateTime{startedAt.micros - *aheadMicros, startedAt.isUtc};
}

KeptPlace readAgainFrom(KeptPlace kept, const store::DateTime& aheadFrom) {
    if (kept.readFrom && kept.readFrom->micros > aheadFrom.micros) kept.readFrom = aheadFrom;
    const std::string day = daysBefore(isoText(aheadFrom).substr(0, 10), 1);
    if (kept.resumeDay && *kept.resumeDay > day) {
        kept.resumeDay = day;
        kept.page = 1;
    }
    return kept;
}

KeptPlace keptPlace(const ThirdPartyConfig& config) {
    return {config.readFrom, config.resumeDay, config.page, config.retryDays, config.pagedWindows};
}

bool movedOn(const KeptPlace& before, const KeptPlace& after) {
    if (before.readFrom && after.readFrom && after.readFrom->micros > before.readFrom->micros) return true;
    // Days are "yyyy-MM-dd": they compare as texts.
    if (after.resumeDay && (!before.resumeDay || *after.resumeDay > *before.resumeDay)) return true;
    if (after.resumeDay == before.resumeDay && after.page.value_or(1) > before.page.value_or(1)) return true;
    const std::vector<std::string> none;
    return after.retryDays.value_or(none) != before.retryDays.value_or(none) ||
           after.pagedWindows.value_or(none) != before.pagedWindows.value_or(none);
}

bool keptAhead(const store::DateTime& keptAt, const store::DateTime& now) { return keptAt.micros > now.micros; }

bool keptAhead(const ThirdPartyConfig& config, const store::DateTime& now) {
    return config.readAt && keptAhead(*config.readAt, now);
}

std::string firstDayToRead(std::string first, const std::string& today, const std::string& openNow,
                           const std::string& dayAgo, bool putRight) {
    if (first > today) first = openNow;
    if (putRight) first = std::min(first, dayAgo);
    return first;
}

std::string daysBefore(const std::string& day, int days) {
    const auto number = calendarDay(day);
    if (!number) throw std::invalid_argument("No such day: " + day);
    return calendarDayText(*number - std::chrono::days(days));
}

Days daysToRead(std::string first, const std::string& last,
                const std::function<std::size_t(const std::vector<std::string>&)>& openFrom, bool floor) {
    Days out;
    const auto lastDay = calendarDay(last);
    if (!lastDay) throw std::invalid_argument("No such day: " + last);
    // A first day after the last was kept under a clock that ran ahead: the
    // last was never read whole.
    if (!calendarDay(first) || first > last) first = last;
    const std::string oldest = daysBefore(last, kLongestBackDays);
    if (floor && first < oldest) {
        out.tooOld = {first, daysBefore(oldest, 1)};
        first = oldest;
    }
    // Calendar days, so a clock change never skips or repeats one.
    for (std::chrono::sys_days d = *calendarDay(first); d <= *lastDay; d += std::chrono::days(1)) {
        if (out.read.size() == kDaysPerRun) {
            out.reach.push_back(calendarDayText(d));
            out.cut = true;
            break;
        }
        out.read.push_back(calendarDayText(d));
        out.reach.push_back(out.read.back());
    }
    // The day left to a later run is where that run starts, as an open one.
    // Where `openFrom` finds none open (its count), none is: the last, read
    // whole, is read for good.
    const std::size_t lastIndex = out.reach.size() - 1;
    out.firstOpen = openFrom ? std::min(openFrom(out.reach), out.cut ? lastIndex : lastIndex + 1) : lastIndex;
    return out;
}

}  // namespace tuvek::plan
