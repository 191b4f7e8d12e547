/*
 * Maps one page of the invoice list onto its records through static field tables, and reads a
 * listed invoice in two steps: the table for its id, then its number by hand.
 */
#include "integration/connectors/zohoBook/model/invoice.h"

namespace tuvek {

using namespace zoho;

template <>
const JsonFields<zoho::Invoice>& jsonFieldsOf<zoho::Invoice>() {
    static const JsonFields<zoho::Invoice> table{jsonField("invoice_id", &zoho::Invoice::invoiceId)};
    return table;
}

template <>
const JsonFields<PageContext>& jsonFieldsOf<PageContext>() {
    static const JsonFields<PageContext> table{jsonField("has_more_page", &PageContext::hasMorePage)};
    return table;
}

template <>
const JsonFields<ZohoBookInvoice>& jsonFieldsOf<ZohoBookInvoice>() {
    static const JsonFields<ZohoBookInvoice> table{
        jsonField("invoices", &ZohoBookInvoice::invoices, JsonRule::required),
        jsonField("page_context", &ZohoBookInvoice::pageContext),
    };
    return table;
}

}  // namespace tuvek

namespace tuvek::zoho {

Invoice readListedInvoice(const Json& item, const std::string& member) {
    Invoice invoice = jsonFieldsOf<Invoice>().read(JsonObjectReader(item, member));
    // Tested for being a text first, since get<std::string>() throws on any other kind: 1042 or
    // null leaves invoiceNumber empty and keeps the record.
    if (const auto it = item.find("invoice_number"); it != item.end() && it->is_string())
        invoice.invoiceNumber = it->get<std::string>();
    return invoice;
}

}  // namespace tuvek::zoho
