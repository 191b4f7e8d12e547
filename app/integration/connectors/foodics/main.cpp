#include "integration/connectors/foodics/main.h"

#include "integration/connectors/foodics/transformService.h"
#include "integration/connectors/foodics/transportService.h"

namespace tuvek::foodics {

namespace {

QCoro::Task<PageOf<FoodicsData>> fetchPage(RunContext ctx, FoodicsSettings settings, std::string date,
                                           std::int64_t page) {
    const Reply reply = co_await ctx.loggedExchange(ordersRequest(settings, date, page));
    co_return readPage(ctx, reply, page);
}

}  // namespace

QCoro::Task<std::size_t> run(RunContext ctx) {
    const FoodicsSettings settings = foodicsSettings(ctx);
    const std::string date = businessDate(ctx);
    // A cursor left by an older pass would skip the first pages of the next window.
    if (ctx.page() != 1) ctx.savePage(1);
    // The business date is the whole window: a run that met a call limit is
    // gone on from by the next run asking for the same date.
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

}  // namespace tuvek::foodics
