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
