#pragma once

// Oracle Hospitality's token request (OAuth 2.0 password grant) and the
// reading of its reply.

#include "integration/connectors/oracleHospitality/models/oracleauth.h"
#include "integration/engine/runContext.h"

#include <optional>
#include <string>

namespace tuvek::oracle {

// The token request's settings. The client credential is the configured
// client id and secret.
struct OracleTokenSettings {
    std::string tokenUrl;  // integrationTokenUrl: the identity service's "/oauth/v1/tokens"
    std::string appKey;    // integrationTokenAppKey
    std::string clientId;  // integrationClientId
    std::string clientSecret;  // integrationSecret
    std::string userName;  // integrationUserName
    std::string password;  // integrationPassword
};
// Throws std::runtime_error naming the token settings when one is missing or
// empty: a run cannot get a token without them.
OracleTokenSettings oracleTokenSettings(const RunContext& ctx);

// POST of the form {grant_type: password, username, password} with the client
// credential as HTTP Basic authentication.
Request tokenRequest(const OracleTokenSettings& settings);

// The reply's token object. A reply that is no JSON object, or an empty one,
// throws std::runtime_error; one that does not match the model fails the run
// naming the member (RunContext::mismatch).
OracleHospitalityAuth readToken(const RunContext& ctx, const Reply& reply);

// The access token to send: "access_token", or "null" when the reply has none.
std::string accessTokenOf(const OracleHospitalityAuth& auth);

}  // namespace tuvek::oracle
