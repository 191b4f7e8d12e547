/*
 * Reads one invoice of the back end's list reply and turns it into the app's own Invoice. The work
 * has two stages: the fromJson functions check the JSON and fill plain structs, calling each other
 * from the invoice down to its taxes, and the to… functions then convert those structs the same
 * way. The first stage leaves a missing id, name, quantity or tax code unset; the second refuses
 * it. An entry can thus be read and listed and still fail to convert.
 */
#include "models/syncedInvoice/invoiceSynced.h"

#include "text/numberText.h"

#include <stdexcept>

namespace tuvek {

TaxSynced TaxSynced::fromJson(const JsonObjectReader& json) {
    // The result is dropped on purpose: the call is there for its check, so removing it would
    // change which replies are accepted. The same holds for the other reads below whose value goes
    // nowhere.
    json.optionalText("_id");
    TaxSynced t;
    t.taxCode = json.optionalText("tax_code");
    t.amount = json.number("amount");
    return t;
}

BilledToSynced BilledToSynced::fromJson(const JsonObjectReader& json) {
    json.optionalText("_id");
    BilledToSynced b;
    b.email = json.optionalText("email");
    b.phone = json.optionalText("phone");
    b.name = json.optionalText("name");
    b.address = json.optionalText("address");
    return b;
}

// Totals are read leniently, with 0 for a missing amount and an empty list for missing taxes,
// whereas ItemSynced reads its prices and discount as required numbers.
TotalSynced TotalSynced::fromJson(const JsonObjectReader& json) {
    TotalSynced t;
    t.amountTaxExcluded = json.optionalNumber("amount_tax_excluded").value_or(0);
    t.amountTaxIncluded = json.optionalNumber("amount_tax_included").value_or(0);
    t.taxAmount = json.optionalNumber("tax_amount").value_or(0);
    t.taxes = json.eachIfPresent<TaxSynced>("taxes");
    t.discount = json.optionalNumber("discount").value_or(0);
    t.roundOff = json.optionalNumber("round_off").value_or(0);
    return t;
}

ItemSynced ItemSynced::fromJson(const JsonObjectReader& json) {
    ItemSynced i;
    i.discount = json.number("discount");
    i.taxes = json.each<TaxSynced>("taxes");
    i.id = json.optionalText("_id");
    i.name = json.optionalText("name");
    i.description = json.optionalText("description");
    i.quantity = json.optionalInteger("quantity");
    i.price = json.number("price");
    i.unitPrice = json.number("unit_price");
    // The amount arrives either as a number or as text, so 12.5 and "12.5" both give 12.5. Without
    // the key it stays unset, and toItems later makes it 0.0.
    if (json.has("tax_amount")) {
        const Json& v = json.json().at("tax_amount");
        if (v.is_number()) {
            i.taxAmount = v.get<double>();
        } else if (v.is_string()) {
            i.taxAmount = decimalFromText(v.get_ref<const std::string&>(), true);
            // Text that does not hold a number is reported just like a value of the wrong kind,
            // rather than passing as an absent amount.
            if (!i.taxAmount) json.wrongType("tax_amount", "a number");
        } else {
            json.wrongType("tax_amount", "a number");
        }
    }
    i.finalPrice = json.number("final_price");
    i.revenueCode = json.optionalText("RevenueCode");
    return i;
}

InvoiceSynced InvoiceSynced::fromJson(const Json& value) {
    const JsonObjectReader json(value);
    InvoiceSynced s;
    const auto by = json.object("billed_by");
    for (const char* key : {"_id", "corp_id", "name", "address"}) by.optionalText(key);
    s.billedTo = BilledToSynced::fromJson(json.object("billed_to"));
    s.total = TotalSynced::fromJson(json.object("total"));
    json.optionalBoolean("isVerified");
    json.optionalText("_id");
    s.invoiceNumber = json.optionalText("invoice_number");
    json.optionalText("qr_code");
    // Only checked; the date that is kept is "createdAt" further down, a different key.
    json.isoDateTime("created_at");
    s.items = json.each<ItemSynced>("items");
    json.optionalText("tenant");
    s.createdAt = json.isoDateTime("createdAt");
    json.isoDateTime("updatedAt");
    s.invoiceNo = json.optionalText("invoiceNo");
    // The counter is kept as text because it may stand in for the invoice number. The integer 1042
    // becomes "1042", the text "0042" keeps its zeros, and 10.5 or true is refused.
    if (json.has("invoice_counter")) {
        const Json& c = value.at("invoice_counter");
        if (c.is_number_integer()) s.invoiceCounter = c.dump();
        else if (c.is_string()) s.invoiceCounter = c.get<std::string>();
        else json.wrongType("invoice_counter", "a whole number or a text");
    }
    return s;
}

Taxes toTaxes(const TaxSynced& tax) {
    if (!tax.taxCode) throw std::invalid_argument("A tax of the invoice has no tax code.");
    return Taxes(tax.amount, *tax.taxCode);
}

Items toItems(const ItemSynced& item) {
    // These three have no sensible default, so the line is refused before anything is built; a
    // missing description or tax amount is filled in instead.
    if (!item.id) throw std::invalid_argument("A line of the invoice has no id.");
    if (!item.name) throw std::invalid_argument("A line of the invoice has no name.");
    if (!item.quantity) throw std::invalid_argument("A line of the invoice has no quantity.");
    Items i;
    i.id = *item.id;
    i.name = *item.name;
    i.description = item.description.value_or("");
    i.quantity = *item.quantity;
    i.taxCode = "";
    i.price = item.price;
    i.taxAmount = item.taxAmount.value_or(0.0);
    i.discount = item.discount;
    i.finalPrice = item.finalPrice;
    i.unitPrice = item.unitPrice;
    for (const auto& t : item.taxes) i.taxes.push_back(toTaxes(t));
    i.revenueCode = item.revenueCode;
    return i;
}

Total toTotal(const TotalSynced& total) {
    Total t;
    t.amountTaxExcluded = total.amountTaxExcluded;
    t.amountTaxIncluded = total.amountTaxIncluded;
    t.taxAmount = total.taxAmount;
    t.discount = total.discount;
    t.roundOff = total.roundOff;
    // A tax without a code throws from toTaxes, so it stops the total and with it the whole
    // invoice.
    for (const auto& tax : total.taxes) t.taxes.push_back(toTaxes(tax));
    return t;
}

Invoice toInvoice(const InvoiceSynced& synced) {
    std::optional<std::string> number = synced.invoiceNo;
    // With invoiceNo "" and counter "1042" the number is "1042". With invoiceNo "" and no counter
    // it ends up unset, not "". `invoiceNumber` plays no part in the choice.
    if (!number || number->empty()) number = synced.invoiceCounter;
    Customer customer;
    customer.name = synced.billedTo.name;
    customer.email = synced.billedTo.email;
    customer.phone = synced.billedTo.phone;
    customer.address = synced.billedTo.address;
    std::vector<Items> items;
    // One line that cannot be converted fails the whole invoice; no invoice with lines left out is
    // returned.
    for (const auto& i : synced.items) items.push_back(toItems(i));
    return Invoice(std::move(number), "", std::move(customer), std::move(items), toTotal(synced.total),
                   synced.createdAt, /*synced=*/true);
}

}  // namespace tuvek
