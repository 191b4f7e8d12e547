/*
 * Turns the run's settings and window into a Foodics orders request and its reply into a page of
 * orders. The business date, one whole day, comes first, ordersRequest asks for one page of it,
 * and readPage tells the caller whether to ask for the next.
 */
#include "integration/connectors/foodics/transportService.h"

namespace tuvek::foodics {

FoodicsSettings foodicsSettings(const RunContext& ctx) {
    return {ctx.setting(&ThirdPartyConfig::integrationBaseUrl), ctx.setting(&ThirdPartyConfig::integrationApiToken)};
}

// Takes off 86,400,000,000 microseconds, one day, and keeps isUtc, so a start of 2024-05-20 02:00
// gives "2024-05-19" in the start's own zone.
std::string businessDateAt(const store::DateTime& start) {
    return RunContext::dateText({start.micros - 86'400'000'000LL, start.isUtc});
}

std::string businessDate(const RunContext& ctx) {
    if (const auto day = ctx.customDate()) return RunContext::dateText(*day);
    // The look-back keeps the day before asked that much past its end.
    return businessDateAt(ctx.scheduleStart());
}

Request ordersRequest(const FoodicsSettings& settings, const std::string& businessDate, std::int64_t page) {
    Request request;
    request.url = settings.baseUrl + "/v5/orders";
    request.query = {{"filter[business_date]", businessDate},
                     {"sort", "created_at"},
                     {"page", std::to_string(page)},
                     {"include", "products.product"}};
    request.headers = {{"Authorization", "Bearer " + QByteArray::fromStdString(settings.token)}};
    return request;
}

PageOf<FoodicsData> readPage(const RunContext& ctx, const Reply& reply, std::int64_t page) {
    const Json& json = *reply.json;  // a logged GET returns JSON only
    const auto [envelope, orders] = ctx.readEnvelope<FoodicsModel>(json, "data");
    PageOf<FoodicsData> out;
    out.items = ctx.readRecords<FoodicsData>(orders, "data", "page " + std::to_string(page));
    // A missing last page counts as 0, so reading stops after this page; page 2 of 3 gives true,
    // page 3 of 3 false.
    out.more = page < envelope.meta.lastPage.value_or(0);
    return out;
}

}  // namespace tuvek::foodics
