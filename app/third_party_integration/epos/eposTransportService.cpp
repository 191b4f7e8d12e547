/*
 * Builds the request for the transactions of a run's window and reads its reply.
 * transactionsRequest() combines what eposSettings() and eposWindow() take from the run context;
 * readTransactions() then turns the JSON answer into typed records.
 */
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
    // The token goes out as stored, with no base64 step here, so the setting must already hold the
    // encoded text.
    request.headers = {{"Authorization", "Basic " + QByteArray::fromStdString(settings.token)},
                       {"Content-type", "application/json"}};
    return request;
}

std::vector<EposInvoiceV4> readTransactions(const RunContext& ctx, const Reply& reply) {
    const Json& list = *reply.json;  // a logged GET returns JSON only
    if (!list.is_array()) throw ctx.mismatch("Wrong type for \"(root)\": expected an array of transactions.");
    // The path "[i]" goes to the reader so that an error can name the element, such as "[2]" for
    // the third.
    return ctx.readEach<EposInvoiceV4>(list, [](const Json& item, std::size_t i) {
        return jsonFieldsOf<EposInvoiceV4>().read(JsonObjectReader(item, "[" + std::to_string(i) + "]"));
    });
}

}  // namespace tuvek::epos
