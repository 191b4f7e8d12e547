/*
 * Runs one pass over the order history: settings and window are worked out first, then
 * readPagedWindow is given one callback that fetches a page and one that turns orders into queued
 * invoices. The window is passed on as two texts, and the page place decides which page is asked
 * for.
 */
#include "integration/connectors/getfoodcourt/main.h"

#include "integration/connectors/getfoodcourt/transformService.h"
#include "integration/connectors/getfoodcourt/transportService.h"

namespace tuvek::getfoodcourt {

namespace {

// Takes its arguments by value because the coroutine outlives the callback that starts it;
// references could dangle at the co_await.
QCoro::Task<PageOf<MealOrders>> fetchPage(RunContext ctx, GetFoodSettings settings, OrderWindow window,
                                          std::int64_t page) {
    const Reply reply = co_await ctx.loggedExchange(historyRequest(settings, window, page));
    co_return readPage(ctx, reply, page);
}

}  // namespace

QCoro::Task<std::size_t> run(RunContext ctx) {
    const GetFoodSettings settings = getFoodSettings(ctx);
    const OrderWindow window = orderWindow(ctx);
    // A cursor left by an older pass would skip the first pages of the next window.
    if (ctx.page() != 1) ctx.savePage(1);
    QCoro::Task<std::size_t> reading = ctx.readPagedWindow<MealOrders>(
        {window.start, window.end},
        [ctx, settings](const ListWindow& part, const PagePlace& place) {
            return fetchPage(ctx, settings, OrderWindow{part.start, part.end}, place.page);
        },
        [ctx](std::vector<MealOrders> orders) {
            const GetFoodTransformService transform(ctx.transform);
            // Read once per batch, so all invoices converted in it carry the same creation time.
            const store::DateTime now = ctx.now();
            return ctx.queueInvoices(
                ctx.convertEach(orders, [&](const auto& one) { return transform.toInvoiceData(one, now); }));
        },
        "the orders of the window");
    co_return co_await reading;
}

}  // namespace tuvek::getfoodcourt
