#pragma once

// The Sage Accounting requests: the company look-up (not logged) and the
// sales orders created since the window's start (logged).

#include "integration/engine/runContext.h"
#include "integration/connectors/sage/models/sageAccountingInvoice.h"

#include <QCoro/QCoroTask>

#include <string>
#include <vector>

namespace tuvek::sage {

// Results the service returns for one list request at most.
constexpr std::int64_t kResultsPerPage = 100;

struct SageRequestSettings {
    std::string baseUrl;
    std::string apiKey;
    std::string credential;  // Base64 of "user:password"
};

// GET base + "/Company/Get?apikey={<key>}".
Request companyRequest(const SageRequestSettings& settings);
// GET base + "/SalesOrder/Get?apikey={<key>}&CompanyId=<id>&includeDetail=true&
// ncludeCustomerDetails%3D=true&$filter=Created ge DateTime'<start>'", the
// service's own spelling, and "&$skip=<skip>" when `skip` is above 0; the key
// and the company id are percent-encoded.
Request salesOrderRequest(const SageRequestSettings& settings, const std::string& companyId,
                          const std::string& windowStart, std::int64_t skip = 0);

// The items of the reply's "Results" list. Throws when it has none.
std::vector<Json> parseResponseData(const Reply& reply);
SageAccountingInvoice toResponseData(const Json& json);

// One page of the logged sales-order request: its orders, and more when it
// lists kResultsPerPage of them (read or not). A reply without a "Results"
// list fails the run; an order that does not match is left out.
QCoro::Task<PageOf<SageAccountingInvoice>> fetchData(RunContext ctx, Request request);

}  // namespace tuvek::sage
