#pragma once

// The Loyverse receipts request and the reading of its reply.

#include "third_party_integration/loyverse/models/loyverseInvoice.h"
#include "third_party_integration/runContext.h"

#include <string>
#include <vector>

namespace tuvek::loyverse {

struct LoyverseSettings {
    std::string baseUrl;  // integrationBaseUrl
    std::string token;    // integrationApiToken, a bearer token
};
LoyverseSettings loyverseSettings(const RunContext& ctx);

// The receipts created in the custom day, else in the window, asked for in UTC.
ScheduleWindow receiptWindow(const RunContext& ctx);

// GET base + "/v1.0/receipts" with the window's two ends.
Request receiptsRequest(const LoyverseSettings& settings, const ScheduleWindow& utcWindow);

// The receipts under "receipts", in order. A reply without that list fails
// the run (RunContext::mismatch); a receipt that does not match is left out.
std::vector<LoyverseReceipt> readReceipts(const RunContext& ctx, const Reply& reply);

}  // namespace tuvek::loyverse
