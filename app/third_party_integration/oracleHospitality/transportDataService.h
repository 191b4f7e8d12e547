#pragma once

// Oracle Hospitality's receivables request and the reading of its reply.

#include "third_party_integration/oracleHospitality/models/oracledata.h"
#include "third_party_integration/runContext.h"

#include <string>
#include <vector>

namespace tuvek::oracle {

struct OracleDataSettings {
    std::string baseUrl;    // integrationBaseUrl
    std::string hotelId;    // integrationHotelId
    std::string appKey;     // integrationAppKey
    std::string startDate;  // integrationStartDate, else kOracleStartDate
    std::string endDate;    // integrationEndDate, else kOracleEndDate
};
// Throws std::runtime_error when a set date is not a "yyyy-MM-dd" day.
OracleDataSettings oracleDataSettings(const RunContext& ctx);

// GET base + "/ars/v1/arTransactions?hotelIds=…&endDate=…&startDate=…".
Request receivablesRequest(const OracleDataSettings& settings, const std::string& accessToken);

// The invoices under "transactions" → "invoices", in order (none when the list
// is missing). A reply without "transactions" fails the run; an invoice that
// does not match, or has no "originalAmount", is left out naming the member.
std::vector<OracleInvoice> readInvoices(const RunContext& ctx, const Reply& reply);

}  // namespace tuvek::oracle
