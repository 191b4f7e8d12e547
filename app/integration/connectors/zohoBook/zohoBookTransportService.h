#pragma once

// The Zoho Books requests: the day's invoice list, page by page (not logged),
// and each invoice in full (logged).

#include "integration/engine/runContext.h"
#include "integration/connectors/zohoBook/model/invoice.h"
#include "integration/connectors/zohoBook/model/invoiceDetails.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <string>
#include <vector>

namespace tuvek::zoho {

struct ZohoSettings {
    std::string baseUrl;
    std::string organizationId;
    QByteArray cookie;  // the invoice requests' Cookie header (invoiceCookie); none when empty
};

// "BuildCookie_<org>=1; JSESSIONID=…; _zcsr_tmp=…; ba05f91d88=…; zbcscook=…"
// from the build settings; empty (no header) when none of them is set.
QByteArray invoiceCookie(const BuildSettings& settings, const std::string& organizationId);

// GET base + "/books/v3/invoices" ? organization_id, date, page.
Request invoiceListRequest(const ZohoSettings& settings, const std::string& accessToken, const std::string& day,
                           std::int64_t page);
// GET base + "/books/v3/invoices/" + the id (one path segment) ? organization_id.
Request invoiceDetailRequest(const ZohoSettings& settings, const std::string& accessToken,
                             const std::string& invoiceId);

// The reply's "invoice" as a one-element list; none when it has no such member
// (or it is null), which the run takes as a failed record. A reply that is not
// an object is logged and gives none.
std::vector<Json> parseResponseData(const RunContext& ctx, const Reply& reply);

// The logged detail request: the reply's "invoice" as parseResponseData
// gives it; a failed exchange throws (see loggedExchange). Read each with
// RunContext::readRecords<ZohoBookInvoiceDetails>(…, "invoice").
QCoro::Task<std::vector<Json>> fetchData(RunContext ctx, Request request);

}  // namespace tuvek::zoho
