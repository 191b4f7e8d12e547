/*
 * Builds the receipts request for a UTC window and reads the reply into receipts and a cursor.
 * That cursor goes back into the next request with the same two window ends, until a reply brings
 * none.
 */
#include "integration/connectors/loyverse/transportService.h"

namespace tuvek::loyverse {

LoyverseSettings loyverseSettings(const RunContext& ctx) {
    return {ctx.setting(&ThirdPartyConfig::integrationBaseUrl), ctx.setting(&ThirdPartyConfig::integrationApiToken)};
}

// The conversion to UTC comes last, after the custom day or window has been chosen.
ScheduleWindow receiptWindow(const RunContext& ctx) { return RunContext::inUtc(ctx.customDayOrWindow()); }

Request receiptsRequest(const LoyverseSettings& settings, const ScheduleWindow& utcWindow, const std::string& cursor) {
    return receiptsRequest(settings, isoText(utcWindow.previousScheduledTime), isoText(utcWindow.nextScheduledTime),
                           cursor);
}

Request receiptsRequest(const LoyverseSettings& settings, const std::string& createdMin, const std::string& createdMax,
                        const std::string& cursor) {
    Request request;
    request.url = settings.baseUrl + "/v1.0/receipts";
    request.query = {{"created_at_min", createdMin}, {"created_at_max", createdMax}};
    // Left out on the first page, when there is no cursor to go on from yet.
    if (!cursor.empty()) request.query.emplace_back("cursor", cursor);
    request.headers = {{"Authorization", "Bearer " + QByteArray::fromStdString(settings.token)},
                       {"Content-type", "application/json"}};
    return request;
}

ReceiptsPage readReceipts(const RunContext& ctx, const Reply& reply) {
    std::vector<Json> receipts;
    ReceiptsPage page;
    // Any failure in the reply's outer shape, a missing list or a cursor of the wrong kind,
    // becomes a mismatch with its message kept. The single receipts are read after this block, so
    // one bad receipt does not fail the page.
    try {
        const Json& json = *reply.json;  // a logged GET returns JSON only
        const JsonObjectReader object(json);
        if (!object.has("receipts")) throw JsonFormatError("Missing value for \"receipts\".");
        receipts = RunContext::listItems(json, "receipts");
        if (object.has("cursor")) {
            const Json& cursor = json.at("cursor");
            if (!cursor.is_string()) object.wrongType("cursor", "a text");
            page.cursor = cursor.get<std::string>();
        }
    } catch (const std::exception& e) {
        throw ctx.mismatch(e.what());
    }
    page.receipts = ctx.readRecords<LoyverseReceipt>(receipts, "receipts");
    return page;
}

}  // namespace tuvek::loyverse
