#include "integration/connectors/foodics/main.h"

#include "integration/connectors/foodics/businessDates.h"
#include "integration/connectors/foodics/transformService.h"
#include "integration/connectors/foodics/transportService.h"

#include <exception>

namespace tuvek::foodics {

namespace {

QCoro::Task<PageOf<FoodicsData>> fetchPage(RunContext ctx, FoodicsSettings settings, std::string date,
                                           std::int64_t page) {
    const Reply reply = co_await ctx.loggedExchange(ordersRequest(settings, date, page));
    co_return readPage(ctx, reply, page);
}

// One business date read whole, or as far as a call limit let it: a date is
// its own window, so a run that met one is gone on from by the next run
// asking for the same date, also once the date has turned.
QCoro::Task<std::size_t> readDate(RunContext ctx, FoodicsSettings settings, std::string date) {
    QCoro::Task<std::size_t> reading = ctx.readPagedWindow<FoodicsData>(
        {date, {}},
        [ctx, settings](const ListWindow& part, const PagePlace& place) {
            return fetchPage(ctx, settings, part.start, place.page);
        },
        [ctx](std::vector<FoodicsData> orders) {
            const FoodicsTransformService transform(ctx.transform);
            return ctx.queueInvoices(
                ctx.convertEach(orders, [&](const auto& one) { return transform.toInvoiceData(one); }));
        },
        "the orders of " + date);
    co_return co_await reading;
}

}  // namespace

QCoro::Task<std::size_t> run(RunContext ctx) {
    const FoodicsSettings settings = foodicsSettings(ctx);
    const BusinessDates dates = businessDates(ctx);
    // A cursor left by an older pass would skip the first pages of the next window.
    if (ctx.page() != 1) ctx.savePage(1);
    if (dates.tooOld)
        ctx.recordFailure("foodics: the orders of " + dates.tooOld->first + " to " + dates.tooOld->second +
                          " were not read: reading goes back " + std::to_string(kMostDatesBack) +
                          " business dates at the most; the custom date reads them one by one.");
    DayReach reach(dates.reach, dates.firstOpen);
    std::size_t queued = 0;
    bool capped = false;  // a date went on past the page cap
    std::exception_ptr failure;
    try {
        for (std::size_t i = 0; i < dates.read.size(); ++i) {
            ctx.records->unread = false;  // for this date alone; set again below
            QCoro::Task<std::size_t> reading = readDate(ctx, settings, dates.read[i]);
            queued += co_await reading;
            const bool cut = ctx.records->unread;
            capped = capped || cut;
            const bool limited = ctx.callLimit().has_value();
            // A date that is no longer asked by the rule but goes on past the
            // cap (a source that only loops) would hold every later date for
            // ever: its entry names it, and reading goes on.
            const bool whole = !limited && (!cut || i < dates.firstOpen);
            // Pages are kept with the date's window, not with the day.
            reach.dayEnded(i, whole);
            if (!whole) break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (capped) ctx.windowNotRead();
    if (dates.keep) {
        // The dates read whole before a failure stay read.
        QCoro::Task<std::optional<std::string>> keeping = ctx.keepDayProgress(reach);
        const std::optional<std::string> notKept = co_await keeping;
        if (failure) std::rethrow_exception(failure);
        // The queue could not be made durable: the run fails and the next one
        // reads these dates again.
        if (notKept) throw std::runtime_error(*notKept);
    }
    if (failure) std::rethrow_exception(failure);
    co_return queued;
}

}  // namespace tuvek::foodics
