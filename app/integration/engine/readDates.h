#pragma once

// The business-date row of the reading plan (readingPlan.h): a source that
// lists its records by business date, page by page (Foodics). A run reads
// every date from the first not read whole up to the one the source's rule
// asks, a few a run (plan::daysToRead); each date in pages as a window of
// its own (RunContext::readPagedWindow), so a date that a call limit or the
// pages a run reads cut short is gone on from its kept page by the next run.
// A date cut short is never taken as read, and no date after it is read
// before it is.

#include "integration/engine/readingPlan.h"
#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <algorithm>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tuvek {

// The first business date still open at `t`: a date may get sales until
// its end and the look-back after it.
inline std::string openBusinessDate(const RunContext& ctx, const store::DateTime& t) {
    return RunContext::dateText(ctx.lookedBack(t));
}

// The dates one run of `ctx` reads up to `ruleDate` ("yyyy-MM-dd"): from the
// kept first date not read whole, or without one from `firstWithoutKept`;
// a date kept under a clock that ran ahead and put right since gives way to
// the day before `ruleDate`. A date is open until openBusinessDate passes
// it; one closed is read whole once, and the next is kept, which the rule
// asks only once it has turned: until then there is nothing to read.
inline plan::Days businessDatesToRead(const RunContext& ctx, const std::string& ruleDate,
                                      const std::string& firstWithoutKept) {
    const plan::RunClock clock = ctx.sourceClock();
    const std::string open = openBusinessDate(ctx, clock.sourceStart());
    const bool putRight = ctx.config && plan::keptAhead(*ctx.config, clock.startedAt);
    const std::string kept = ctx.resumeDay().value_or(firstWithoutKept);
    if (!putRight && kept > ruleDate && kept <= open) return {};
    const std::string first =
        plan::firstDayToRead(kept, ruleDate, ruleDate, plan::daysBefore(ruleDate, 1), putRight);
    return plan::daysToRead(first, ruleDate, [&open](const std::vector<std::string>& dates) {
        return static_cast<std::size_t>(
            std::find_if(dates.begin(), dates.end(), [&open](const std::string& d) { return d >= open; }) - dates.begin());
    });
}

// One run's reading of `dates`: each date's pages fetched by `fetch` (the
// part's start is the date), what they held queued by `queue` (which returns
// how many it queued); `records` names them in entries ("orders"). Returns
// how many were queued. The first date not read whole is kept once what was
// queued is durable, never past the one open when the run began by the
// source's clock (openBusinessDate, RunContext::keepDayProgress), unless
// `keep` is false (a fixed date of the settings). A failure fails the run,
// the dates read whole before it staying read. A date past the page cap (a
// list that only loops) is named and, once no longer the last, left.
template <class T>
QCoro::Task<std::size_t> readBusinessDates(RunContext ctx, plan::Days dates, bool keep, PartFetch<T> fetch,
                                           std::function<std::size_t(std::vector<T>)> queue, std::string records) {
    if (dates.tooOld)
        ctx.recordFailure(plan::tooOldText(ctx.config ? ctx.config->integrationSystem : std::string("integration"),
                                           dates.tooOld->first, dates.tooOld->second));
    DayReach reach(dates.reach, dates.firstOpen);
    std::size_t queued = 0;
    bool notRead = false;  // a date was not read whole, or went on past the page cap
    bool readAll = true;   // every date of the run was read whole
    std::exception_ptr failure;
    try {
        for (std::size_t i = 0; i < dates.read.size(); ++i) {
            const std::string& date = dates.read[i];
            // The marks of this date alone; the run's own are set again below.
            const bool cutBefore = ctx.records->cut;
            ctx.records->unread = false;
            ctx.records->cut = false;
            QCoro::Task<std::size_t> reading =
                ctx.readPagedWindow<T>({date, {}}, fetch, queue, "the " + records + " of " + date);
            queued += co_await reading;
            const bool cut = ctx.records->cut;  // by the pages a run reads: the next run goes on
            ctx.records->cut = cut || cutBefore;
            const bool pastCap = ctx.records->unread && !cut;
            const bool limited = ctx.callLimit().has_value();
            // A date no longer the last that goes on past the cap would hold
            // every later date for ever: its entry names it, and reading goes on.
            const bool whole = !limited && !cut && (!pastCap || i + 1 < dates.reach.size());
            notRead = notRead || pastCap || cut;
            reach.dayEnded(i, whole);
            if (!whole) {
                readAll = false;
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
        readAll = false;
    }
    if (notRead) ctx.windowNotRead();
    // More dates than a run reads: the next run follows at once.
    if (readAll && dates.cut) ctx.cutShort();
    if (keep) {
        // The dates read whole before a failure stay read.
        QCoro::Task<std::optional<std::string>> keeping =
            ctx.keepDayProgress(reach, [ctx](const store::DateTime& t) { return openBusinessDate(ctx, t); });
        const std::optional<std::string> notKept = co_await keeping;
        if (failure) std::rethrow_exception(failure);
        // The queue could not be made durable: the run fails and the next one
        // reads these dates again.
        if (notKept) throw std::runtime_error(*notKept);
    }
    if (failure) std::rethrow_exception(failure);
    co_return queued;
}

}  // namespace tuvek
