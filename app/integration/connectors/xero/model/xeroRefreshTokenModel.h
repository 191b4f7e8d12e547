/*
 * Every member is optional, so a reply that lacks some keys still loads; whoever uses a token has
 * to check first that it is there.
 */
#pragma once

// The reply of a Xero token refresh.

#include "models/jsonReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tuvek::xero {

struct XeroRefreshTokenModel {
    std::optional<std::string> idToken;
    std::optional<std::string> accessToken;
    std::optional<std::int64_t> expiresIn;  // seconds
    std::optional<std::string> tokenType;
    std::optional<std::string> refreshToken;
    std::optional<std::string> scope;
    static XeroRefreshTokenModel fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

}  // namespace tuvek::xero
