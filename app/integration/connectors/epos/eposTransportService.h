#pragma once

// The ePOS v4 transactions request and the reading of its reply.

#include "integration/connectors/epos/models/eposResponseV4/eposInvoiceV4.h"
#include "integration/engine/runContext.h"

#include <string>
#include <vector>

namespace tuvek::epos {

struct EposSettings {
    std::string baseUrl;     // integrationBaseUrl
    std::string apiVersion;  // integrationApiVersion, put right after the base URL
    std::string token;       // integrationApiToken, the Basic credential already encoded
};
EposSettings eposSettings(const RunContext& ctx);

// The window as texts in local time without a zone: from the minute of the
// last successful fetch (else the window's start), a look-back earlier, to the
// window's end.
struct EposWindow {
    std::string start;
    std::string end;
};
EposWindow eposWindow(const RunContext& ctx);

// GET base + version + "/Transaction/GetByDate/" + start + "/" + end.
Request transactionsRequest(const EposSettings& settings, const EposWindow& window);

// The reply's array of transactions, every one read before any is converted.
// A reply that is no array fails the run (RunContext::mismatch); a
// transaction that does not match is left out, its entry naming the member
// ("[1].TotalAmount").
std::vector<EposInvoiceV4> readTransactions(const RunContext& ctx, const Reply& reply);

}  // namespace tuvek::epos
