/*
 * Reads the token reply and writes it back under the same snake_case keys.
 */
#include "integration/connectors/xero/model/xeroRefreshTokenModel.h"

namespace tuvek::xero {

namespace {
// A template because expires_in is an integer while the other members are texts.
template <class T>
Json orNull(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}
}  // namespace

XeroRefreshTokenModel XeroRefreshTokenModel::fromJson(const JsonObjectReader& json) {
    // Filled by position, so the order must follow the struct's members; exchanged tokens would
    // still compile.
    return {json.optionalText("id_token"),   json.optionalText("access_token"),  json.optionalInteger("expires_in"),
            json.optionalText("token_type"), json.optionalText("refresh_token"), json.optionalText("scope")};
}

Json XeroRefreshTokenModel::toJson() const {
    return Json{{"id_token", orNull(idToken)},     {"access_token", orNull(accessToken)},
                {"expires_in", orNull(expiresIn)}, {"token_type", orNull(tokenType)},
                {"refresh_token", orNull(refreshToken)}, {"scope", orNull(scope)}};
}

}  // namespace tuvek::xero
