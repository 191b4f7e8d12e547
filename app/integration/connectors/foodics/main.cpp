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
    const std::vector<FoodicsData> orders = co_await ctx.everyPage<FoodicsData>(
        [ctx, settings, date](std::int64_t page) { return fetchPage(ctx, settings, date, page); },
        "the orders of " + date);
    // A cursor left by an older pass would skip the first pages of the next window.
    if (ctx.page() != 1) ctx.savePage(1);
    const FoodicsTransformService transform(ctx.transform);
    std::vector<Invoice> invoices = ctx.convertEach(orders, [&](const auto& one) { return transform.toInvoiceData(one); });
    co_return ctx.queueInvoices(std::move(invoices));
}

}  // namespace tuvek::foodics
