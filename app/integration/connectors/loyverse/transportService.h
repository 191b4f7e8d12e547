#pragma once

// The Loyverse receipts request and the reading of its reply.

#include "integration/connectors/loyverse/models/loyverseInvoice.h"
#include "integration/engine/runContext.h"

#include <string>
#include <vector>

namespace tuvek::loyverse {

struct LoyverseSettings {
    std::string baseUrl;  // integrationBaseUrl
    std::string token;    // integrationApiToken, a bearer token
};
LoyverseSettings loyverseSettings(const RunContext& ctx);

// The receipts created in the custom day, else in the window from a look-back
// before its start (RunContext::customDayOrWindow), asked for in UTC.
ScheduleWindow receiptWindow(const RunContext& ctx);

// GET base + "/v1.0/receipts" with the window's two ends, and from the second
// page on the "cursor" the page before gave.
Request receiptsRequest(const LoyverseSettings& settings, const ScheduleWindow& utcWindow,
                        const std::string& cursor = {});
// The same with the window's two ends as their texts ("2024-05-20T09:00:00.000Z").
Request receiptsRequest(const LoyverseSettings& settings, const std::string& createdMin, const std::string& createdMax,
                        const std::string& cursor);

// One reply: the receipts under "receipts", in order, and its "cursor", the
// service's sign that more receipts of the window follow ("" when it is
// absent, null or empty).
struct ReceiptsPage {
    std::vector<LoyverseReceipt> receipts;
    std::string cursor;
};
// A reply without the receipts list, or whose cursor is no text, fails the
// run (RunContext::mismatch); a receipt that does not match is left out.
ReceiptsPage readReceipts(const RunContext& ctx, const Reply& reply);

}  // namespace tuvek::loyverse
