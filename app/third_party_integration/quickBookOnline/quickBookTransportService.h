#pragma once

// The QuickBooks Online invoice query: one logged POST of the query text.

#include "third_party_integration/quickBookOnline/models/invoice.h"
#include "third_party_integration/runContext.h"

#include <string>
#include <vector>

namespace tuvek::quickbook {

struct QuickBookQuery {
    std::string accessToken;
    std::string baseUrl;
    std::string companyId;
    std::string minorVersion;
    std::string query;  // the query text, sent as the body
};

// POST baseUrl + "/v3/company/" + the company id (percent-encoded as one path
// segment) + "/query?minorversion=" + the minor version, the query text as body.
Request invoiceQueryRequest(const QuickBookQuery& query);

// "QueryResponse" (required, an object) and in it "Invoice" (null, missing
// or empty: none). Throws for a reply without "QueryResponse".
std::vector<Json> invoicesOf(const Reply& reply);

// The invoices of the reply, in order; a reply without a QueryResponse fails
// the run, an invoice that does not match its model is left out.
QCoro::Task<std::vector<QuickBookInvoice>> fetchInvoices(RunContext ctx, QuickBookQuery query);

QuickBookInvoice toResponseData(const Json& json);

}  // namespace tuvek::quickbook
