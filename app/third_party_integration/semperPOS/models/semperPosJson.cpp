#include "third_party_integration/semperPOS/models/semperPosJson.h"

#include "third_party_integration/functions.h"

namespace tuvek::semper {

namespace {

// An absent or null list reads as empty.
template <class R, class Read>
std::vector<R> listOf(const JsonObjectReader& json, std::string_view key, Read read) {
    return json.has(key) ? json.each<R>(key, read) : std::vector<R>{};
}

// A number or a numeric text; null, absent or "" give 0.0.
double amount(const JsonObjectReader& json, std::string_view key) {
    try {
        return functions::parseDouble(json.json(), key);
    } catch (const JsonFormatError& e) {
        throw JsonFormatError("\"" + (json.path().empty() ? std::string(key) : json.path() + "." + std::string(key)) +
                              "\": " + e.what());
    }
}

}  // namespace

SemperPosModal semperPosModalFromJson(const Json& json) {
    const JsonObjectReader reader(json);
    SemperPosModal out;
    out.verificationCode = reader.optionalText("VerificationCode");
    out.invoices = listOf<SemperPosInvoice>(reader, "Invoices", semperPosInvoiceFromJson);
    return out;
}

SemperPosInvoice semperPosInvoiceFromJson(const JsonObjectReader& json) {
    SemperPosInvoice out;
    out.invoiceNumber = json.optionalInteger("InvoiceNumber");
    out.createdAt = json.isoDateTime("CreatedAt");
    if (auto billedTo = json.optionalObject("BilledTo")) out.billedTo = billedToFromJson(*billedTo);
    out.items = listOf<Items>(json, "Items", itemsFromJson);
    out.amountTaxExcluded = json.optionalReal("AmountTaxExcluded");
    out.amountTaxIncluded = json.optionalReal("AmountTaxIncluded");
    out.taxAmount = amount(json, "TaxAmount");
    out.discount = amount(json, "Discount");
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
    out.taxAmount = amount(json, "TaxAmount");
    return out;
}

}  // namespace tuvek::semper
