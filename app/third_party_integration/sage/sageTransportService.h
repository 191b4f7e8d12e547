#pragma once

// The Sage Accounting requests: the company look-up (not logged) and the
// sales orders created since the window's start (logged).

#include "third_party_integration/runContext.h"
#include "third_party_integration/sage/models/sageAccountingInvoice.h"

#include <QCoro/QCoroTask>

#include <string>
#include <vector>

namespace tuvek::sage {

struct SageRequestSettings {
    std::string baseUrl;
    std::string apiKey;
    std::string credential;  // Base64 of "user:password"
};

// GET base + "/Company/Get?apikey={<key>}".
Request companyRequest(const SageRequestSettings& settings);
// GET base + "/SalesOrder/Get?apikey={<key>}&CompanyId=<id>&includeDetail=true&
// ncludeCustomerDetails%3D=true&$filter=Created ge DateTime'<start>'", the
// service's own spelling; the key and the company id are percent-encoded.
Request salesOrderRequest(const SageRequestSettings& settings, const std::string& companyId,
                          const std::string& windowStart);

// The items of the reply's "Results" list. Throws when it has none.
std::vector<Json> parseResponseData(const Reply& reply);
SageAccountingInvoice toResponseData(const Json& json);

// The logged sales-order request. A reply without a "Results" list fails the
// run; an order that does not match is left out.
QCoro::Task<std::vector<SageAccountingInvoice>> fetchData(RunContext ctx, Request request);

}  // namespace tuvek::sage
