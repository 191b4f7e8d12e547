#include "integration/engine/runEnd.h"

#include "integration/engine/runContext.h"

namespace tuvek::plan {

bool readWindowWhole(const RunOutcome& outcome) {
    // A run that left records out has read its window as much as one that
    // queued: it moves on too, so the records are reported once.
    return outcome.withSales && !outcome.unread && !outcome.limitUntil && !outcome.failed;
}

AfterRun afterRun(const RunOutcome& outcome, const WindowReach& reach, const ThirdPartyConfig& record,
                  const store::DateTime& now) {
    AfterRun after;
    const bool limited = outcome.limitUntil.has_value();
    after.whole = !outcome.failed && !outcome.unread && !limited;
    const RunClock& clock = outcome.clock;
    if (readWindowWhole(outcome)) after.success = reach.successTime(clock.startedAt);
    // A source that keeps where it reached holds it in its record: a point,
    // or a day and its page. Its window is not held too: the window's start
    // is what names the day the source's rule asks, so an open day cut short
    // on every tick would be asked for ever.
    const bool keepsDay = RunContext::resumeDayOf(record).has_value();
    after.readWindowAgain = !after.whole && outcome.current && !reach.readsOn() && !keepsDay;

    KeptPlace kept = keptPlace(record);
    kept.readFrom =
        reach.keptAfter(record.readFrom, {after.whole, outcome.withSales, clock.startedAt, clock.sourceStart()});
    after.readFrom = kept.readFrom;

    // The first run that finds this computer's clock beyond a day ahead keeps
    // where the source's stood; the first that finds it right again reads on
    // from there, so what the runs under it asked for before it was sold is
    // read, and the next run follows at once when that moved the place back.
    bool wentBack = false;
    if (outcome.current && !record.aheadFrom) {
        after.aheadFrom = clock.aheadFrom();
    } else if (outcome.current && clock.rightAgain()) {
        const KeptPlace back = readAgainFrom(kept, *record.aheadFrom);
        wentBack = back.readFrom != kept.readFrom || back.resumeDay != kept.resumeDay;
        kept = back;
        after.putRight = back;
    }

    const bool moved = movedOn(outcome.before, kept);
    if (outcome.current) {
        const RunEnd end{.cut = outcome.cut || wentBack,
                         .steppedWhole = after.whole && reach.stepped(),
                         .limitUntil = outcome.limitUntil,
                         .failed = outcome.failed,
                         .movedOn = moved || wentBack};
        after.followUpAt = followUpAt(end, now);
    }
    after.nameUntoldMove = moved && outcome.current && !clock.aheadMicros;
    return after;
}

}  // namespace tuvek::plan
