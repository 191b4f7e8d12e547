/*
 * Builds the receipts request and reads its reply. The window is turned to UTC before it reaches
 * the request, which writes both ends as ISO text in the query. Reading has two stages: first the
 * list itself, then the single receipts.
 */
#include "third_party_integration/loyverse/transportService.h"

namespace tuvek::loyverse {

LoyverseSettings loyverseSettings(const RunContext& ctx) {
    return {ctx.setting(&ThirdPartyConfig::integrationBaseUrl), ctx.setting(&ThirdPartyConfig::integrationApiToken)};
}

ScheduleWindow receiptWindow(const RunContext& ctx) { return RunContext::inUtc(ctx.customDayOrWindow()); }

Request receiptsRequest(const LoyverseSettings& settings, const ScheduleWindow& utcWindow) {
    Request request;
    request.url = settings.baseUrl + "/v1.0/receipts";
    request.query = {{"created_at_min", isoText(utcWindow.previousScheduledTime)},
                     {"created_at_max", isoText(utcWindow.nextScheduledTime)}};
    request.headers = {{"Authorization", "Bearer " + QByteArray::fromStdString(settings.token)},
                       {"Content-type", "application/json"}};
    return request;
}

std::vector<LoyverseReceipt> readReceipts(const RunContext& ctx, const Reply& reply) {
    std::vector<Json> receipts;
    try {
        const Json& json = *reply.json;  // a logged GET returns JSON only
        // Checked by hand so that a reply of another shape is an error and does not pass for a
        // period without receipts.
        if (!JsonObjectReader(json).has("receipts")) throw JsonFormatError("Missing value for \"receipts\".");
        receipts = RunContext::listItems(json, "receipts");
    } catch (const std::exception& e) {
        // Any failure up to here concerns the reply as a whole, so it is logged and fails the run.
        throw ctx.mismatch(e.what());
    }
    return ctx.readRecords<LoyverseReceipt>(receipts, "receipts");
}

}  // namespace tuvek::loyverse
