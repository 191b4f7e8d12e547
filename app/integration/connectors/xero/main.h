#pragma once

// The Xero connector. It runs once when started and then on every tick; each
// run signs in (or reuses the stored tokens), finds the organisation, refreshes
// an expired access token, stores the tokens and reads one page of the
// invoices dated on the day fixed when the connector started.

#include "integration/engine/thirdPartyIntegration.h"
#include "integration/connectors/xero/model/xeroRefreshTokenModel.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tuvek::xero {

// The run of the start and of every tick (the row of xero in connectors.cpp).
// A failed or pending sign-in ends the run quietly: the sign-in wrote its
// error entry and stopped the schedule. A failure to read, convert or queue
// the invoices stops the schedule and fails the run.
QCoro::Task<std::size_t> run(RunContext ctx);

// What the start requires: the base URL, the client id and secret, the
// revenue code and the page cursor; the tax settings must be readable.
void checkAtStart(const ThirdPartyConfig& config);

// "yyyy, MM, dd" of customDate, else of `startMinute` + 3600 s, in local time.
std::string dayText(const ThirdPartyConfig& config, const store::DateTime& startMinute);

struct XeroSettings {
    std::string baseUrl;
    std::string clientId;
    std::string clientSecret;
    std::int64_t page = 1;
};

class XeroService {
public:

    XeroService(RunContext ctx, XeroSettings settings, std::string day);

    QCoro::Task<std::size_t> getData();

    // The tenant id of the first organisation the token reaches; "" (with an
    // error entry) when there is none or the request fails. Never throws.
    QCoro::Task<std::string> connectionsApi(std::string accessToken);
    // The refreshed tokens, or none (with an error entry). Never throws.
    QCoro::Task<std::optional<XeroRefreshTokenModel>> refershToken(std::string refreshToken);

private:
    RunContext ctx_;
    XeroSettings settings_;
    std::string day_;
};

}  // namespace tuvek::xero
