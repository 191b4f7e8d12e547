#pragma once

// What a run's end means, decided in one place of the reading plan: whether
// it counts as a success, whether the schedule reads its window again, where
// its record reads on from, what the clock its replies told changes, and
// whether and when the next run follows. The connectors and the timer only
// report (RunContext::cutShort, windowNotRead, the call limit met, the
// window handed); the engine applies what afterRun says, in its order.

#include "integration/engine/readingPlan.h"
#include "integration/engine/windowReach.h"
#include "models/thirdPartyConfig.h"
#include "store/value.h"

#include <cstdint>
#include <optional>

namespace tuvek::plan {

// How a run ended, as the engine found it.
struct RunOutcome {
    bool failed = false;     // it threw, or what it queued could not be made durable
    bool unread = false;     // part of its window was not read (RunContext::windowNotRead)
    bool cut = false;        // a bound of the plan left more to read (RunContext::cutShort)
    std::optional<store::DateTime> limitUntil;  // a call limit it met holds the service until then
    bool withSales = false;  // it queued or left out a record
    bool current = true;     // its record is still the current one (no settings saved over it)
    RunClock clock;          // the clock it read by (RunContext::sourceClock)
    KeptPlace before;        // where its record read on from when it began
};

// Whether a run that ended so moves its record's last success on; what it
// queued must be durable before (a sync of the queue).
bool readWindowWhole(const RunOutcome& outcome);

// What the engine does after a run.
struct AfterRun {
    bool whole = false;  // it read what it asked for
    // The last success to record (WindowReach::successTime); none: it stays.
    std::optional<store::DateTime> success;
    // The schedule reads the run's window again: a source that keeps no
    // place of its own, whose run did not read it whole.
    bool readWindowAgain = false;
    // The time point kept (WindowReach::keptAfter; the record's own for a
    // source that keeps none).
    std::optional<store::DateTime> readFrom;
    // This computer's clock runs beyond a day ahead of the source's: where
    // the source's stood when the run began, to keep (ThirdPartyConfig::aheadFrom).
    std::optional<store::DateTime> aheadFrom;
    // The clock is right again after it ran ahead: the place read again
    // from (plan::readAgainFrom), the kept aheadFrom dropped.
    std::optional<KeptPlace> putRight;
    std::optional<store::DateTime> followUpAt;  // when the next run follows (plan::followUpAt)
    // It moved its place on with no reply telling the time: a move of this
    // computer's clock meanwhile is named (ReplyClock::untoldMove).
    bool nameUntoldMove = false;
};

// What a run of `reach` that ended as `outcome` at `now` means, given its
// record as the run left it (`record`: the days it kept, the point other
// runs kept meanwhile). Nothing follows, and the clock changes nothing, for
// a record saved over since.
AfterRun afterRun(const RunOutcome& outcome, const WindowReach& reach, const ThirdPartyConfig& record,
                  const store::DateTime& now);

}  // namespace tuvek::plan
