/*
 * Builds the two GET requests of the connector and reads the answer to the second. Both go through
 * semperRequest, so they share the venue parameter and the two authentication headers and differ
 * in path and one query parameter.
 */
#include "integration/connectors/semperPOS/transportService.h"

namespace tuvek::semper {

namespace {

Request semperRequest(const SemperSettings& settings, const char* path, const char* key, const std::string& value) {
    Request request;
    request.url = settings.baseUrl + path;
    request.query = {{"pVenueID", settings.venueId}, {key, value}};
    request.headers = {{"x-api-key", QByteArray::fromStdString(settings.apiKey)},
                       {"x-token", QByteArray::fromStdString(settings.token)}};
    return request;
}

}  // namespace

SemperSettings semperSettings(const RunContext& ctx) {
    using C = ThirdPartyConfig;
    // Filled by position, and the four fields are all strings: reordering SemperSettings without
    // this list would compile and send values in the wrong places.
    return {ctx.setting(&C::integrationKey), ctx.setting(&C::integrationApiToken), ctx.setting(&C::integrationBaseUrl),
            ctx.setting(&C::integrationApiVersion)};
}

Request invoicesRequest(const SemperSettings& settings, const std::string& windowStart) {
    return semperRequest(settings, "/QOVA/GetInvoices", "pDateTime", windowStart);
}

Request verificationRequest(const SemperSettings& settings, const std::string& verificationCode) {
    return semperRequest(settings, "/QOVA/InvoicesReceivedVerified", "pVerificationCode", verificationCode);
}

bool verificationAnswer(const RunContext& ctx, const Reply& reply) {
    // A reply without JSON is treated like null and so counts as not verified.
    const Json value = reply.json.value_or(Json(nullptr));
    if (value.is_null()) return false;
    // Nothing is coerced: 1 or "true" raises the parsing error instead of passing as a
    // confirmation.
    if (!value.is_boolean()) throw ctx.parsingError("\"isVerified\" is not true or false: " + value.dump());
    return value.get<bool>();
}

}  // namespace tuvek::semper
