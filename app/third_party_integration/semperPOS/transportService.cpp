/*
 * Builds the URL and headers that the invoice fetch and the verification share, and runs the
 * verification itself. fetchData lets the base class send the GET; the base class asks for the
 * endpoint and headers and, on status 200, passes the body to parseResponseData, whose map
 * toResponseData then reduces to a bool.
 */
#include "third_party_integration/semperPOS/transportService.h"

#include "text/outsideJson.h"

namespace tuvek::semper {

QUrl semperUrl(const SemperSettings& settings, const char* path, const char* key, const std::string& value) {
    const std::string text = settings.baseUrl + path + "?pVenueID=" + settings.venueId + "&" + key + "=" + value;
    return QUrl(QString::fromStdString(text));
}

HeaderList semperHeaders(const SemperSettings& settings) {
    return {{"x-api-key", QByteArray::fromStdString(settings.apiKey)},
            {"x-token", QByteArray::fromStdString(settings.token)}};
}

SemperTransportService::SemperTransportService(std::shared_ptr<IntegrationServices> services, SemperSettings settings,
                                               std::string verificationCode)
    : Transport(std::move(services)), settings_(std::move(settings)), verificationCode_(std::move(verificationCode)) {}

QUrl SemperTransportService::getEndpoint() const {
    return semperUrl(settings_, "/QOVA/InvoicesReceivedVerified", "pVerificationCode", verificationCode_);
}

HeaderList SemperTransportService::getHeaders() const { return semperHeaders(settings_); }

std::vector<Json> SemperTransportService::parseResponseData(const QByteArray& bytes) const {
    Json value = parseOutsideJson(std::string_view(bytes.constData(), bytes.size()));
    Json answer = Json::object();
    // A bare true in the body becomes {"isVerified": true}. Null becomes false, so it counts as
    // not confirmed yet; any other kind is passed on and refused by toResponseData.
    answer["isVerified"] = value.is_null() ? Json(false) : std::move(value);
    return {std::move(answer)};
}

bool SemperTransportService::toResponseData(const Json& map) const {
    const Json& value = map.at("isVerified");
    if (!value.is_boolean()) throw JsonFormatError("\"isVerified\" is not true or false: " + value.dump());
    return value.get<bool>();
}

QCoro::Task<std::vector<bool>> SemperTransportService::fetchData() {
    GetOutcome outcome = co_await getDataOutcome();
    // The base class reports a failed request as empty data plus the error. Without the rethrow
    // the caller would see only an empty list and lose the cause.
    if (outcome.data.empty() && outcome.error) std::rethrow_exception(outcome.error);
    co_return readEach<bool>(outcome.data, [this](const Json& map) { return toResponseData(map); });
}

}  // namespace tuvek::semper
