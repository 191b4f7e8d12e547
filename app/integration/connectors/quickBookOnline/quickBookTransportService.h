#pragma once

// The QuickBooks Online invoice query: one logged POST of the query text a page.

#include "integration/connectors/quickBookOnline/models/invoice.h"
#include "integration/engine/runContext.h"

#include <string>
#include <vector>

namespace tuvek::quickbook {

// Rows the service returns for a query that names no MAXRESULTS, and the
// MAXRESULTS of the pages after the first.
constexpr std::int64_t kRowsPerPage = 100;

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

// The invoices of one page, in order, and more when the page holds
// kRowsPerPage rows (listed, read or not). A reply of another status than 200
// fails the run naming the status; a reply without a QueryResponse fails it
// too; an invoice that does not match its model is left out.
QCoro::Task<PageOf<QuickBookInvoice>> fetchInvoices(RunContext ctx, QuickBookQuery query);

QuickBookInvoice toResponseData(const Json& json);

}  // namespace tuvek::quickbook
