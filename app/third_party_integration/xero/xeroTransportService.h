#pragma once

// The Xero invoice list of one day: one logged GET of one page.

#include "third_party_integration/runContext.h"
#include "third_party_integration/xero/model/xeroInvoiceModel.h"

#include <cstdint>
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

// GET baseUrl + "/api.xro/2.0/Invoices?page=" + page + "&where=Date=DateTime(" + day + ")".
Request invoicePageRequest(const InvoicePage& page);

// "Invoices" (null, missing or empty: none).
std::vector<Json> invoicesOf(const Reply& reply);

// One page of invoices: those read, in order, and how many the page listed
// (an invoice that does not match its model is left out, but still fills the
// page).
struct InvoicesOfPage {
    std::vector<XeroInvoice> invoices;
    std::size_t listed = 0;
};

// The invoices of the page; a failed request gives none (with a "Transport
// Get Error" entry).
QCoro::Task<InvoicesOfPage> fetchInvoices(RunContext ctx, InvoicePage page);

XeroInvoice toResponseData(const Json& json);

}  // namespace tuvek::xero
