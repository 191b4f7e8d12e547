/*
 * Covers the token step of the Oracle Hospitality connector. The settings are gathered and checked
 * first, the password-grant request is built from them, and the reply is then read into a struct
 * from which the access token is taken. Unusable settings or an unusable reply end the step with
 * an exception.
 */
#include "integration/connectors/oracleHospitality/transportService.h"

#include <stdexcept>

namespace tuvek::oracle {

namespace {

// Does not test anything itself: a missing value becomes "", and the caller checks for that.
std::string nonEmpty(const std::optional<std::string>& value) { return value.value_or(""); }

}  // namespace

OracleTokenSettings oracleTokenSettings(const RunContext& ctx) {
    const ThirdPartyConfig& c = *ctx.config;
    // Four values turn a missing setting into "", so the one test below covers both missing and
    // empty. The client id and secret come through ctx.setting and are not part of that test.
    OracleTokenSettings s{nonEmpty(c.integrationTokenUrl),
                          nonEmpty(c.integrationTokenAppKey),
                          ctx.setting(&ThirdPartyConfig::integrationClientId),
                          ctx.setting(&ThirdPartyConfig::integrationSecret),
                          nonEmpty(c.integrationUserName),
                          nonEmpty(c.integrationPassword)};
    if (s.tokenUrl.empty() || s.appKey.empty() || s.userName.empty() || s.password.empty())
        throw std::runtime_error(
            "The Oracle Hospitality token address, token app key, user name and password must be set.");
    return s;
}

Request tokenRequest(const OracleTokenSettings& settings) {
    Request request;
    request.method = "POST";
    request.url = settings.tokenUrl;
    // HTTP Basic credentials are id and secret joined by a colon, in Base64: "id" and "key" give
    // aWQ6a2V5. The receiver splits at the first colon, so the id must not contain one.
    const QByteArray credential =
        QByteArray::fromStdString(settings.clientId + ":" + settings.clientSecret).toBase64();
    request.headers = {{"x-app-key", QByteArray::fromStdString(settings.appKey)},
                       {"Content-Type", "application/x-www-form-urlencoded"},
                       {"Accept", "application/json"},
                       {"Authorization", "Basic " + credential}};
    // The user's name and password travel in the form body, the client's in the header above. The
    // body's form encoding must match the Content-Type set there.
    request.body = Body::form({{QStringLiteral("grant_type"), QStringLiteral("password")},
                               {QStringLiteral("username"), QString::fromStdString(settings.userName)},
                               {QStringLiteral("password"), QString::fromStdString(settings.password)}});
    return request;
}

OracleHospitalityAuth readToken(const RunContext& ctx, const Reply& reply) {
    // Refuses a body that is not JSON, is not an object or is {}. The status only goes into the
    // message and is not tested here.
    if (!reply.json || !reply.json->is_object() || reply.json->empty())
        throw std::runtime_error("The token reply (HTTP " + std::to_string(reply.status) + ") holds no token.");
    return ctx.readModel<OracleHospitalityAuth>(*reply.json);
}

std::string accessTokenOf(const OracleHospitalityAuth& auth) { return auth.accessToken.value_or("null"); }

}  // namespace tuvek::oracle
