#pragma once

// The token reply of Oracle Hospitality's identity service.

#include "integration/engine/jsonFields.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tuvek::oracle {

// Every key may be missing; a value of another kind is a reading failure.
struct OracleHospitalityAuth {
    std::optional<std::int64_t> expiresIn;       // "expires_in"
    std::optional<std::string> tokenType;        // "token_type"
    std::optional<std::string> oracleTkContext;  // "oracle_tk_context"
    std::optional<std::string> refreshToken;     // "refresh_token"
    std::optional<std::string> oracleGrantType;  // "oracle_grant_type"
    std::optional<std::string> accessToken;      // "access_token"
};

}  // namespace tuvek::oracle

namespace tuvek {

template <>
const JsonFields<oracle::OracleHospitalityAuth>& jsonFieldsOf<oracle::OracleHospitalityAuth>();

}  // namespace tuvek
