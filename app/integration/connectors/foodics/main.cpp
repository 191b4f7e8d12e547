#include "integration/connectors/foodics/main.h"

#include "integration/connectors/foodics/transformService.h"
#include "integration/connectors/foodics/transportService.h"
#include "integration/engine/readDates.h"

namespace tuvek::foodics {

namespace {

constexpr std::int64_t kDayMicros = 86'400'000'000LL;

QCoro::Task<PageOf<FoodicsData>> fetchPage(RunContext ctx, FoodicsSettings settings, std::string date,
                                           std::int64_t page) {
    const Reply reply = co_await ctx.loggedExchange(ordersRequest(settings, date, page));
    co_return readPage(ctx, reply, page);
}

}  // namespace

plan::Days datesToRead(const RunContext& ctx) {
    const std::string ruleDate = businessDate(ctx);
    if (ctx.customDate()) return plan::Days{{ruleDate}, {ruleDate}, 0, false, std::nullopt};
    // A record of before the dates were kept reads on from the date before
    // the one its last success asked, as that run may have asked it only
    // minutes before it turned.
    std::string first = ruleDate;
    if (const auto since = ctx.lastFetchStart())
        first = RunContext::dateText({since->micros - 2 * kDayMicros, since->isUtc});
    return businessDatesToRead(ctx, ruleDate, first);
}

QCoro::Task<std::size_t> run(RunContext ctx) {
    const FoodicsSettings settings = foodicsSettings(ctx);
    // A cursor left by an older pass would skip the first pages of the next window.
    if (ctx.page() != 1) ctx.savePage(1);
    QCoro::Task<std::size_t> reading = readBusinessDates<FoodicsData>(
        ctx, datesToRead(ctx), !ctx.customDate(),
        [ctx, settings](const ListWindow& part, const PagePlace& place) {
            return fetchPage(ctx, settings, part.start, place.page);
        },
        [ctx](std::vector<FoodicsData> orders) {
            const FoodicsTransformService transform(ctx.transform);
            return ctx.queueInvoices(
                ctx.convertEach(orders, [&](const auto& one) { return transform.toInvoiceData(one); }));
        },
        "orders");
    co_return co_await reading;
}

}  // namespace tuvek::foodics
