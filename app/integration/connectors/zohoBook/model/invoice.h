#pragma once

// One page of the Zoho Books invoice list: the ids (and numbers) of the day's
// invoices and whether another page follows.

#include "integration/engine/jsonFields.h"

#include <optional>
#include <string>
#include <vector>

namespace tuvek::zoho {

struct Invoice {
    std::optional<std::string> invoiceId;
    // Not in the field table: only a hint that spares asking for an invoice
    // already queued, so a value of another kind counts as none rather than
    // leaving the invoice out.
    std::optional<std::string> invoiceNumber;
};

// One record of the list by its field table, with its "invoice_number" when
// that is a text. `member` names it in a mismatch ("invoices[2]").
Invoice readListedInvoice(const Json& item, const std::string& member);

struct PageContext {
    std::optional<bool> hasMorePage;
};

struct ZohoBookInvoice {
    std::vector<Invoice> invoices;
    std::optional<PageContext> pageContext;
};

}  // namespace tuvek::zoho

namespace tuvek {

template <>
const JsonFields<zoho::Invoice>& jsonFieldsOf<zoho::Invoice>();
template <>
const JsonFields<zoho::PageContext>& jsonFieldsOf<zoho::PageContext>();
template <>
const JsonFields<zoho::ZohoBookInvoice>& jsonFieldsOf<zoho::ZohoBookInvoice>();

}  // namespace tuvek
