/*
 * Maps the members of the Semper POS reply to the fields of its records. Each record has a table
 * pairing keys with fields, built on first use and then shared by later reads. A read starts in
 * semperPosModalFromJson with the reply's table; the other tables describe the invoices, the buyer
 * and the lines nested in it.
 */
#include "integration/connectors/semperPOS/models/semperPosJson.h"

namespace tuvek {

using namespace semper;

template <>
const JsonFields<SemperPosModal>& jsonFieldsOf<SemperPosModal>() {
    // A function-local static is initialised once, even when threads race to the first call, so
    // the returned reference can be kept.
    static const JsonFields<SemperPosModal> table{
        jsonField("VerificationCode", &SemperPosModal::verificationCode),
        jsonField("Invoices", &SemperPosModal::invoices),
    };
    return table;
}

template <>
const JsonFields<SemperPosInvoice>& jsonFieldsOf<SemperPosInvoice>() {
    static const JsonFields<SemperPosInvoice> table{
        jsonField("InvoiceNumber", &SemperPosInvoice::invoiceNumber),
        jsonField("CreatedAt", &SemperPosInvoice::createdAt, JsonRule::required),
        jsonField("BilledTo", &SemperPosInvoice::billedTo),
        jsonField("Items", &SemperPosInvoice::items),
        jsonField("AmountTaxExcluded", &SemperPosInvoice::amountTaxExcluded),
        jsonField("AmountTaxIncluded", &SemperPosInvoice::amountTaxIncluded),
        jsonField("TaxAmount", &SemperPosInvoice::taxAmount, JsonRule::numberOrText),
        jsonField("Discount", &SemperPosInvoice::discount, JsonRule::numberOrText),
    };
    return table;
}

template <>
const JsonFields<BilledTo>& jsonFieldsOf<BilledTo>() {
    static const JsonFields<BilledTo> table{
        jsonField("Name", &BilledTo::name),
        jsonField("Phone", &BilledTo::phone),
        jsonField("Email", &BilledTo::email),
        jsonField("Address", &BilledTo::address),
    };
    return table;
}

// `Items` resolves to semper::Items through the using-directive above. If an include also declared
// tuvek::Items, the bare name would become ambiguous here.
template <>
const JsonFields<Items>& jsonFieldsOf<Items>() {
    static const JsonFields<Items> table{
        jsonField("ID", &Items::id),
        jsonField("Name", &Items::name),
        jsonField("Description", &Items::description),
        jsonField("Quantity", &Items::quantity),
        jsonField("Price", &Items::price),
        jsonField("UnitPrice", &Items::unitPrice),
        jsonField("TaxAmount", &Items::taxAmount, JsonRule::numberOrText),
    };
    return table;
}

namespace semper {

SemperPosModal semperPosModalFromJson(const Json& json) { return jsonFieldsOf<SemperPosModal>().read(json); }

}  // namespace semper
}  // namespace tuvek
