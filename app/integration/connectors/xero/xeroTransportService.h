#pragma once

// The Xero invoice list of one day: one logged GET a page.

#include "integration/engine/runContext.h"
#include "integration/connectors/xero/model/xeroInvoiceModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::xero {

struct InvoicePage {
    std::string baseUrl;
    std::string tenantId;
    std::string accessToken;
    std::int64_t page = 1;
    std::string day;  // "yyyy, MM, dd"
};

// GET baseUrl + "/api.xro/2.0/Invoices?page=" + page + "&where=Date=DateTime(" + day + ")&order=InvoiceID".
Request invoicePageRequest(const InvoicePage& page);

// "Invoices" (null, missing or empty: none).
std::vector<Json> invoicesOf(const Reply& reply);

// Invoices the service returns on one page at most.
constexpr std::size_t kFullPage = 100;

// One page of invoices: those read, in order, and how many the page listed
// (an invoice that does not match its model is left out, but still fills the
// page).
struct InvoicesOfPage {
    std::vector<XeroInvoice> invoices;
    std::size_t listed = 0;
};

// The invoices of the page; nullopt when the request failed (with a
// "Transport Get Error" entry).
QCoro::Task<std::optional<InvoicesOfPage>> fetchInvoices(RunContext ctx, InvoicePage page);

XeroInvoice toResponseData(const Json& json);

}  // namespace tuvek::xero
