#pragma once

// The day row of the reading plan (readingPlan.h): a source that lists its
// records by its own day (DayRule), page by page (Xero, Zoho Books). A run
// reads the days from the first not read whole, or still open, up to today,
// a few a run (plan::daysToRead); how far it got is kept (DayReach) once
// what it queued is durable. The source's own reading of one day (its
// requests, its pages, its records) stays the connector's.

#include "integration/engine/dayReach.h"
#include "integration/engine/readingPlan.h"
#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tuvek {

// The days one run of a day source reads of `asked` (its days to ask, in
// order, the last one today by `rule`): kDaysPerRun at the most, those from
// the first open when the run began on open. No floor: a day's list is one
// call, and reading goes back as far as the kept day.
inline plan::Days daysOfRun(const RunContext& ctx, const DayRule& rule, const std::vector<std::string>& asked) {
    const store::DateTime startedAt = ctx.startedAt;
    const std::int64_t margin = ctx.lookBackMicros();
    return plan::daysToRead(
        asked.front(), asked.back(),
        [&](const std::vector<std::string>& some) { return rule.firstOpen(some, startedAt, margin); }, false);
}

// How the reading of one day ended, as the connector tells it.
struct DayEnd {
    bool counts = false;  // the day holds as read: read whole, or kept to read again on its own
    bool stop = false;    // no later day is read by this run (a failure, a call limit)
};

// What readDays came to: the failure that ended the days (a throw of the
// day's reading), and the failure to make what was queued durable, in which
// case nothing was kept.
struct DaysRead {
    std::optional<std::string> failure;
    std::optional<std::string> notKept;
};

// One run's reading of `count` days by `readDay(i, reach)` (a
// QCoro::Task<DayEnd>, which tells `reach` how day i ended), in order, until
// one stops them or throws. A run that read each of its days and leaves more
// to a later run (`cut`: plan::Days::cut) is cut short, so the next follows
// at once. Then `reach` is kept once what was queued is durable, never past
// the day the source had open when the run began by its clock
// (RunContext::keepDayProgress, `rule` with the look-back as margin).
template <class ReadDay>
QCoro::Task<DaysRead> readDays(RunContext ctx, DayRule rule, bool cut, std::size_t count, DayReach reach,
                               ReadDay readDay) {
    DaysRead out;
    bool readAll = true;  // each day of the run holds as read
    try {
        for (std::size_t i = 0; i < count; ++i) {
            QCoro::Task<DayEnd> reading = readDay(i, reach);
            const DayEnd end = co_await reading;
            readAll = readAll && end.counts;
            if (end.stop) break;
        }
    } catch (const std::exception& e) {
        out.failure = e.what();
        readAll = false;
    }
    if (readAll && cut) ctx.cutShort();
    QCoro::Task<std::optional<std::string>> keeping = ctx.keepDayProgress(reach, rule.openDayAt(ctx.lookBackMicros()));
    out.notKept = co_await keeping;
    co_return out;
}

}  // namespace tuvek
