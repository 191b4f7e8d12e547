#include "third_party_integration/epos/eposTransportService.h"

namespace tuvek::epos {

EposSettings eposSettings(const RunContext& ctx) {
    return {ctx.setting(&ThirdPartyConfig::integrationBaseUrl), ctx.setting(&ThirdPartyConfig::integrationApiVersion),
            ctx.setting(&ThirdPartyConfig::integrationApiToken)};
}

EposWindow eposWindow(const RunContext& ctx) {
    return {ctx.lastFetchMinuteOrWindowStart(), isoText(ctx.window.nextScheduledTime)};
}

Request transactionsRequest(const EposSettings& settings, const EposWindow& window) {
    Request request;
    // The times go into the path as they are: ISO texts hold nothing to escape.
    request.url = settings.baseUrl + settings.apiVersion + "/Transaction/GetByDate/" + window.start + "/" + window.end;
    request.headers = {{"Authorization", "Basic " + QByteArray::fromStdString(settings.token)},
                       {"Content-type", "application/json"}};
    return request;
}

std::vector<EposInvoiceV4> readTransactions(const RunContext& ctx, const Reply& reply) {
    try {
        const Json& list = *reply.json;  // a logged GET returns JSON only
        if (!list.is_array()) throw JsonFormatError("Wrong type for \"(root)\": expected an array of transactions.");
        std::vector<EposInvoiceV4> out;
        out.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            out.push_back(jsonFieldsOf<EposInvoiceV4>().read(JsonObjectReader(list[i], "[" + std::to_string(i) + "]")));
        return out;
    } catch (const std::exception& e) {
        throw ctx.mismatch(e.what());
    }
}

}  // namespace tuvek::epos
