#include "integration/connectors/getfoodcourt/main.h"

#include "integration/connectors/getfoodcourt/transformService.h"
#include "integration/connectors/getfoodcourt/transportService.h"

namespace tuvek::getfoodcourt {

namespace {

QCoro::Task<PageOf<MealOrders>> fetchPage(RunContext ctx, GetFoodSettings settings, OrderWindow window,
                                          std::int64_t page) {
    const Reply reply = co_await ctx.loggedExchange(historyRequest(settings, window, page));
    co_return readPage(ctx, reply, page);
}

}  // namespace

QCoro::Task<std::size_t> run(RunContext ctx) {
    const GetFoodSettings settings = getFoodSettings(ctx);
    const OrderWindow window = orderWindow(ctx);
    const std::vector<MealOrders> orders = co_await ctx.everyPage<MealOrders>(
        [ctx, settings, window](std::int64_t page) { return fetchPage(ctx, settings, window, page); },
        "the orders of the window");
    // A cursor left by an older pass would skip the first pages of the next window.
    if (ctx.page() != 1) ctx.savePage(1);
    const GetFoodTransformService transform(ctx.transform);
    const store::DateTime now = ctx.now();
    std::vector<Invoice> invoices =
        ctx.convertEach(orders, [&](const auto& one) { return transform.toInvoiceData(one, now); });
    co_return ctx.queueInvoices(std::move(invoices));
}

}  // namespace tuvek::getfoodcourt
