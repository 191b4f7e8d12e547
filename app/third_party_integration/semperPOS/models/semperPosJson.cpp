/*
 * Turns a parsed invoice reply into records from the outside in: the reply reader hands each entry
 * of "Invoices" to the invoice reader, which passes the buyer and the lines on to the two readers
 * below it. Each level looks keys up only in its own object. Nothing here catches an error, so a
 * JsonFormatError raised in a single line ends the whole conversion and no half-filled reply comes
 * out.
 */
#include "third_party_integration/semperPOS/models/semperPosJson.h"

#include "third_party_integration/functions.h"

namespace tuvek::semper {

SemperPosModal semperPosModalFromJson(const Json& json) {
    const JsonObjectReader reader(json);
    SemperPosModal out;
    out.verificationCode = reader.optionalText("VerificationCode");
    out.invoices = reader.eachIfPresent<SemperPosInvoice>("Invoices", semperPosInvoiceFromJson);
    return out;
}

SemperPosInvoice semperPosInvoiceFromJson(const JsonObjectReader& json) {
    SemperPosInvoice out;
    out.invoiceNumber = json.optionalInteger("InvoiceNumber");
    out.createdAt = json.isoDateTime("CreatedAt");
    // Without a "BilledTo" object the buyer stays as the new record has it; no reader is run on a
    // missing one.
    if (auto billedTo = json.optionalObject("BilledTo")) out.billedTo = billedToFromJson(*billedTo);
    out.items = json.eachIfPresent<Items>("Items", itemsFromJson);
    out.amountTaxExcluded = json.optionalReal("AmountTaxExcluded");
    out.amountTaxIncluded = json.optionalReal("AmountTaxIncluded");
    // Tax and discount go through parseDouble because these amounts may arrive as text.
    out.taxAmount = functions::parseDouble(json, "TaxAmount");
    out.discount = functions::parseDouble(json, "Discount");
    return out;
}

BilledTo billedToFromJson(const JsonObjectReader& json) {
    BilledTo out;
    out.name = json.optionalText("Name");
    out.phone = json.optionalText("Phone");
    out.email = json.optionalText("Email");
    out.address = json.optionalText("Address");
    return out;
}

Items itemsFromJson(const JsonObjectReader& json) {
    Items out;
    out.id = json.optionalText("ID");
    out.name = json.optionalText("Name");
    out.description = json.optionalText("Description");
    out.quantity = json.optionalInteger("Quantity");
    out.price = json.optionalReal("Price");
    out.unitPrice = json.optionalReal("UnitPrice");
    out.taxAmount = functions::parseDouble(json, "TaxAmount");
    return out;
}

}  // namespace tuvek::semper
