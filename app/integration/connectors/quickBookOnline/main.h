#pragma once

// The QuickBooks Online connector. Every tick signs in (or reuses the stored
// tokens), refreshes an expired access token, stores the tokens, and queries
// the invoices created inside the tick's window, shifted 45000 s into the past,
// page by page while a page comes back full. A run that met a call limit is
// gone on from by the next run whose window begins where its began
// (RunContext::readPagedWindow).

#include "integration/engine/oauth/oauthClient.h"
#include "integration/engine/thirdPartyIntegration.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <string>

namespace tuvek::quickbook {

// The run of a tick (the row of quickBookOnline in connectors.cpp). Stops
// without a request when the base URL, the client id or secret, the company id
// or the revenue code is absent. A failed or pending sign-in, or a failed
// refresh, ends the run without a failed fetch (the sign-in and the refresh
// write their own error entries).
QCoro::Task<std::size_t> run(RunContext ctx);

struct QuickBookSettings {
    std::string baseUrl;
    std::string clientId;
    std::string clientSecret;
    std::string companyId;
};

// The window of a tick: [start, end] as local ISO texts (see the .cpp).
struct QueryWindow {
    std::string start;
    std::string end;
};
QueryWindow queryWindow(const RunContext& ctx);

// SELECT * FROM Invoice WHERE MetaData.CreateTime >= '<start>' AND MetaData.CreateTime <= '<end>'
// and, from page 2 on, " STARTPOSITION <first row of the page> MAXRESULTS 100".
std::string invoiceQuery(const QueryWindow& window, std::int64_t page = 1);

class QuickBookService {
public:
    static constexpr const char* kMinorVersion = "63";
    static constexpr const char* kScope = "com.intuit.quickbooks.accounting";

    QuickBookService(RunContext ctx, QuickBookSettings settings, QueryWindow window);

    // One run; returns how many invoices were handed to the queue.
    QCoro::Task<std::size_t> getData();

    // Refreshes the client's credential set; returns the new access token.
    // Throws when the refresh fails (the client is left unchanged then).
    QCoro::Task<std::string> refershToken(OAuthClient& client);

private:
    RunContext ctx_;
    QuickBookSettings settings_;
    QueryWindow window_;
};

}  // namespace tuvek::quickbook
