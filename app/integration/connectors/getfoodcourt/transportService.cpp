/*
 * Works out the time window, builds the history request for one page of it and reads the reply.
 * The window's ends become UTC texts here, once, and go into the query unchanged. The page number
 * sent must also be the one given to readPage, since that is compared with the page count to tell
 * whether more follow.
 */
#include "integration/connectors/getfoodcourt/transportService.h"

#include "text/isoTime.h"

#include <stdexcept>

namespace tuvek::getfoodcourt {

namespace {

// One hour in microseconds, the unit of DateTime::micros. Both ends move by it, so the window
// keeps its length.
constexpr std::int64_t kHourMicros = 3'600'000'000LL;

std::string hourBackInUtc(const store::DateTime& t) {
    return isoText(toUtc(store::DateTime{t.micros - kHourMicros, t.isUtc}));
}

}  // namespace

GetFoodSettings getFoodSettings(const RunContext& ctx) {
    return {ctx.setting(&ThirdPartyConfig::integrationBaseUrl), ctx.setting(&ThirdPartyConfig::integrationApiToken)};
}

OrderWindow orderWindow(const RunContext& ctx) {
    store::DateTime start = ctx.scheduleStart();
    if (const auto day = ctx.customDate()) {
        // customDate's calendar day at the time of day of the window's start,
        // then the look-back.
        CivilTime fields = civilTime(toLocal(ctx.window.previousScheduledTime));
        const CivilTime date = civilTime(toLocal(*day));
        fields.year = date.year;
        fields.month = date.month;
        fields.day = date.day;
        const auto moved = fromCivil(fields, false);
        if (!moved) throw std::invalid_argument("No such time on the custom date: " + isoText(*day));
        start = ctx.lookedBack(*moved);
    }
    return {hourBackInUtc(start), hourBackInUtc(ctx.window.nextScheduledTime)};
}

Request historyRequest(const GetFoodSettings& settings, const OrderWindow& window, std::int64_t page) {
    Request request;
    request.url = settings.baseUrl + "/v1/orders-v2/history";
    request.query = {{"start_time", window.start},
                     {"end_time", window.end},
                     {"page_no", std::to_string(page)},
                     {"status", "COMPLETED"}};
    request.headers = {{"Authorization", "Bearer " + QByteArray::fromStdString(settings.token)},
                       {"Content-type", "application/json"}};
    return request;
}

PageOf<MealOrders> readPage(const RunContext& ctx, const Reply& reply, std::int64_t page) {
    const Json& json = *reply.json;  // a logged GET returns JSON only
    const auto [envelope, orders] = ctx.readEnvelope<GetFoodCourtModel>(json, "data");
    // Checked before pageCount, which gives 0 for this size and would make the page look like the
    // last one.
    if (envelope.pagination.size == 0) throw ctx.mismatch("\"pagination.size\" is 0.");
    PageOf<MealOrders> out;
    out.items = ctx.readRecords<MealOrders>(orders, "data", "page " + std::to_string(page));
    out.more = page < pageCount(envelope.pagination);
    return out;
}

}  // namespace tuvek::getfoodcourt
