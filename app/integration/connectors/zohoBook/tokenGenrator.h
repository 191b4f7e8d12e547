#pragma once

// The Zoho Books access token: once from the grant code entered in the
// settings, then by the refresh token on every run. Both are plain POSTs to
// the accounts service with the values in the query and no body.

#include "models/accountingCredentials.h"
#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

namespace tuvek::zoho {

// The accounts service's token address (build setting TUVEK_ZOHO_ACCOUNTS_URL).
std::string tokenEndpoint();

// "name=value; …" of the pairs whose values are set; empty when none is.
QByteArray cookieText(std::initializer_list<std::pair<const char*, std::string>> pairs);

class ZohoBookTokenGenrator {
public:
    ZohoBookTokenGenrator(RunContext ctx, std::string clientId, std::string clientSecret, std::string grantCode);

    // The code exchange: a record with both tokens and an expiry an hour from
    // now, or none when Zoho refuses or cannot be reached.
    QCoro::Task<std::optional<ZohoBookCredentials>> genrateToken();
    // The refresh: a record with the new access token and expiry, no refresh
    // token; an empty record when it fails. Never none.
    QCoro::Task<ZohoBookCredentials> refreshToken(std::string refreshToken);

    Request codeExchangeRequest() const;
    Request refreshRequest(const std::string& refreshToken) const;

private:
    // The failed exchange's request-log row: no query, no cookie values.
    void logRow(const char* title, const Request& request, const Reply& reply) const;
    store::DateTime expiryFromNow() const;

    RunContext ctx_;
    std::string clientId_;
    std::string clientSecret_;
    std::string grantCode_;
};

}  // namespace tuvek::zoho
