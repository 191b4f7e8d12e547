#pragma once

// One page of the Zoho Books invoice list: the ids of the day's invoices and
// whether another page follows.

#include "integration/engine/jsonFields.h"

#include <optional>
#include <string>
#include <vector>

namespace tuvek::zoho {

struct Invoice {
    std::optional<std::string> invoiceId;
};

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
