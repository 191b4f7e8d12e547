#include "integration/engine/windowReach.h"

#include "text/isoTime.h"

#include <algorithm>

namespace tuvek {

namespace {

store::DateTime at(std::int64_t micros) { return {micros, false}; }

store::DateTime minuteOf(const store::DateTime& t) { return startOfMinute(toLocal(t)); }

}  // namespace

WindowReach::WindowReach(ReadOn how, const ThirdPartyConfig& config, const ScheduleWindow& scheduled,
                         const store::DateTime& now)
    : how_(how), window_(scheduled), hadSuccess_(config.lastSuccessfulFetch.has_value()) {
    if (!readsTimePoint(how_)) return;
    // Where reading goes on: the kept point; a record kept before there was
    // one reads on from its last success; a new one from the schedule.
    store::DateTime base = toLocal(scheduled.previousScheduledTime);
    if (config.readFrom) {
        base = toLocal(*config.readFrom);
        // A run that moved it there with sales recorded its success within
        // that minute: Tally reads on from that, to the microsecond.
        if (how_ != ReadOn::eachWindow && config.lastSuccessfulFetch &&
            minuteOf(*config.lastSuccessfulFetch) == minuteOf(base))
            base = toLocal(*config.lastSuccessfulFetch);
    } else if (config.lastSuccessfulFetch)
        // The sources that start at their last success cut it themselves
        // (Tally reads it to the microsecond).
        base = how_ == ReadOn::eachWindow ? minuteOf(*config.lastSuccessfulFetch) : toLocal(*config.lastSuccessfulFetch);
    // A point later than now was kept under a clock that ran ahead, and the
    // clock has been put right since: what the runs under it asked for was
    // asked before it was sold. Reading goes back a day from now; what was
    // sold before that while the clock ran ahead more than a day is named.
    const store::DateTime minute = minuteOf(now);
    if (plan::keptAhead(base, now)) {
        putBack_ = PutBack{base, at(minute.micros - plan::kAheadMicros)};
        base = putBack_->readFrom;
    } else if (base.micros > minute.micros) {
        base = minute;
    }
    const store::DateTime floor = at(minute.micros - plan::kLongestBackMicros);
    if (base.micros < floor.micros) {
        leftUnread_ = ScheduleWindow{base, floor};
        base = floor;
    }
    store::DateTime end = toLocal(scheduled.nextScheduledTime);
    if (how_ != ReadOn::openEnded && end.micros > base.micros + plan::kStepMicros) {
        end = at(base.micros + plan::kStepMicros);
        // Only a step that ends before now leaves more to read: a window
        // handed before the clock was put back ends ahead of it.
        stepped_ = end.micros < minute.micros;
    }
    if (end.micros < base.micros) end = base;
    window_ = ScheduleWindow{base, end};
}

std::string WindowReach::leftUnreadText(const std::string& system) const {
    if (!leftUnread_) return {};
    return plan::tooOldText(system, isoText(leftUnread_->previousScheduledTime),
                            isoText(leftUnread_->nextScheduledTime));
}

std::string WindowReach::putBackText(const std::string& system) const {
    // Ahead by a day at most: reading a day back reads all of it.
    if (!putBack_ || putBack_->kept.micros - putBack_->readFrom.micros <= 2 * plan::kAheadMicros) return {};
    return plan::unreadText(system, "when this computer's clock ran ahead", isoText(putBack_->readFrom),
                            "the clock ran more than a day ahead (a run kept " + isoText(putBack_->kept) +
                                ") and reading goes back a day from when it was put right");
}

store::DateTime WindowReach::successTime(const store::DateTime& startedAt) const {
    if (readsOn() && window_.nextScheduledTime.micros < minuteOf(startedAt).micros) return window_.nextScheduledTime;
    return startedAt;
}

std::optional<store::DateTime> WindowReach::keptAfter(const std::optional<store::DateTime>& kept,
                                                     const Outcome& outcome) const {
    if (!readsOn()) return kept;
    std::optional<store::DateTime> trusted;
    if (kept && kept->micros <= outcome.startedAt.micros) trusted = toLocal(*kept);
    const store::DateTime start = minuteOf(window_.previousScheduledTime);
    const bool movesOn =
        outcome.whole && (how_ == ReadOn::eachWindow || outcome.withSales || stepped_ || !hadSuccess_);
    if (!movesOn) {
        // Held where this run began, so the next run (after a restart too)
        // asks from there; an empty window of a source that grows keeps its start.
        if (!trusted || start.micros < trusted->micros) return start;
        return trusted;
    }
    // A window is read up to its end, or up to when it was asked for, by the
    // source's clock: what a clock ahead of it asked for was not yet sold.
    std::int64_t asked = std::min(window_.nextScheduledTime.micros, outcome.startedAt.micros);
    if (outcome.sourceStart) asked = std::min(asked, outcome.sourceStart->micros);
    const store::DateTime reached = minuteOf(at(asked));
    if (!trusted) return reached;
    // Another run that began earlier failed meanwhile and holds it there.
    if (start.micros > trusted->micros) return trusted;
    return reached.micros > trusted->micros ? reached : *trusted;
}

}  // namespace tuvek
