#pragma once

// The Semper POS requests: the invoice fetch and the verification of a stored
// reply by its code.

#include "integration/engine/runContext.h"

#include <string>

namespace tuvek::semper {

// What both requests need, from the settings record.
struct SemperSettings {
    std::string apiKey;   // integrationKey, header "x-api-key"
    std::string token;    // integrationApiToken, header "x-token"
    std::string baseUrl;  // integrationBaseUrl
    std::string venueId;  // integrationApiVersion, query "pVenueID"
};
SemperSettings semperSettings(const RunContext& ctx);

// GET base + "/QOVA/GetInvoices" with pVenueID and pDateTime.
Request invoicesRequest(const SemperSettings& settings, const std::string& windowStart);
// GET base + "/QOVA/InvoicesReceivedVerified" with pVenueID and pVerificationCode.
Request verificationRequest(const SemperSettings& settings, const std::string& verificationCode);

// The server's answer to the verification: a bare true or false, null counting
// as false. Anything else is an invoicePrasingError.
bool verificationAnswer(const RunContext& ctx, const Reply& reply);

}  // namespace tuvek::semper
