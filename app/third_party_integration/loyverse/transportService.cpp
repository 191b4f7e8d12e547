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
    try {
        const JsonObjectReader json(*reply.json);  // a logged GET returns JSON only
        return json.each<LoyverseReceipt>(
            "receipts", [](const JsonObjectReader& r) { return jsonFieldsOf<LoyverseReceipt>().read(r); });
    } catch (const std::exception& e) {
        throw ctx.mismatch(e.what());
    }
}

}  // namespace tuvek::loyverse
