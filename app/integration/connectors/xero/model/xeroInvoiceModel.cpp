/*
 * Turns Xero invoice JSON into typed records and back. XeroInvoice::fromJson is the entry point:
 * it reads the plain members itself and builds the nested Contact, Payment and LineItem records
 * through their own fromJson, with LineItem in turn reading its Item. Lists that have no record
 * type here are carried along as raw JSON. The helpers at the top decide how a missing key looks:
 * no value for a time or number, an empty array for a kept list. On the way out, a missing single
 * value is written as null instead of being dropped.
 */
#include "integration/connectors/xero/model/xeroInvoiceModel.h"

#include "models/recordJson.h"
#include "text/isoTime.h"
#include "integration/engine/functions.h"

namespace tuvek::xero {

using recordJson::list;
using recordJson::orNull;
using recordJson::record;
using recordJson::recordOrNull;

namespace {

// "number or none": a number or a numeric text, as the engine's reader takes it.
std::optional<double> optionalNumber(const JsonObjectReader& json, std::string_view key) {
    // Testing for the key first lets a line without it still load with no value; the conversion to
    // a queue invoice is what later refuses a line without a Quantity.
    if (!json.has(key)) return std::nullopt;
    return functions::parseDouble(json, key);
}

}  // namespace

std::optional<store::DateTime> optionalTime(const JsonObjectReader& json, std::string_view key) {
    // A missing key is a normal case and gives no value. A key that is there goes to isoDateTime,
    // so this suits the ISO-style members and not the "/Date(" texts.
    if (!json.has(key)) return std::nullopt;
    return json.isoDateTime(key);
}

Json keptList(const JsonObjectReader& json, std::string_view key) {
    // An empty array stands in for a missing list, so the member is an array in either case and
    // toJson writes [] for it, not null. After a round trip, a list that was missing and one that
    // was empty can no longer be told apart.
    if (!json.has(key)) return Json::array();
    return json.array(key);
}

// Counterpart of optionalTime. Only the parsed time was kept, so the text follows isoText's format
// and not necessarily the spelling the source used.
Json timeOrNull(const std::optional<store::DateTime>& t) { return t ? Json(isoText(*t)) : Json(nullptr); }

Contact Contact::fromJson(const JsonObjectReader& json) {
    // Filled by position: the order here must follow the members of Contact. The four lists share
    // one type, so exchanging two of them would compile and silently mix up their contents.
    return {json.optionalText("ContactID"),  json.optionalText("Name"),           keptList(json, "Addresses"),
            keptList(json, "Phones"),        keptList(json, "ContactGroups"),     keptList(json, "ContactPersons"),
            json.optionalBoolean("HasValidationErrors")};
}

Json Contact::toJson() const {
    return Json{{"ContactID", orNull(contactID)},       {"Name", orNull(name)},
                {"Addresses", addresses},               {"Phones", phones},
                {"ContactGroups", contactGroups},       {"ContactPersons", contactPersons},
                {"HasValidationErrors", orNull(hasValidationErrors)}};
}

Item Item::fromJson(const JsonObjectReader& json) {
    // Three texts in a row, matched to itemID, name and code by position alone. The conversion
    // takes its item id from the first, so a changed order would put a wrong id on queued items.
    return {json.optionalText("ItemID"), json.optionalText("Name"), json.optionalText("Code")};
}

Json Item::toJson() const { return Json{{"ItemID", orNull(itemID)}, {"Name", orNull(name)}, {"Code", orNull(code)}}; }

LineItem LineItem::fromJson(const JsonObjectReader& json) {
    // Filled by position in the order of the LineItem members. UnitAmount, TaxAmount and
    // LineAmount have the same type, so the compiler would not notice an exchange. Quantity alone
    // goes through optionalNumber, because it may come as text: both 2 and "2" are meant to load,
    // while the other amounts are read as plain reals.
    return {json.optionalText("ItemCode"),     json.optionalText("Description"),  json.optionalReal("UnitAmount"),
            json.optionalText("TaxType"),      json.optionalReal("TaxAmount"),    json.optionalReal("LineAmount"),
            json.optionalText("AccountCode"),  record<Item>(json, "Item"),        keptList(json, "Tracking"),
            optionalNumber(json, "Quantity"),  json.optionalText("LineItemID"),   json.optionalText("AccountID")};
}

Json LineItem::toJson() const {
    return Json{{"ItemCode", orNull(itemCode)},       {"Description", orNull(description)},
                {"UnitAmount", orNull(unitAmount)},   {"TaxType", orNull(taxType)},
                {"TaxAmount", orNull(taxAmount)},     {"LineAmount", orNull(lineAmount)},
                {"AccountCode", orNull(accountCode)}, {"Item", recordOrNull(item)},
                {"Tracking", tracking},               {"Quantity", orNull(quantity)},
                {"LineItemID", orNull(lineItemID)},   {"AccountID", orNull(accountID)}};
}

Payment Payment::fromJson(const JsonObjectReader& json) {
    // Also filled by position, with Amount before CurrencyRate and HasAccount before
    // HasValidationErrors. Date stays as text, as the invoice's own Date does.
    return {json.optionalText("PaymentID"),    json.optionalText("Date"),
            json.optionalReal("Amount"),       json.optionalReal("CurrencyRate"),
            json.optionalBoolean("HasAccount"), json.optionalBoolean("HasValidationErrors")};
}

Json Payment::toJson() const {
    return Json{{"PaymentID", orNull(paymentID)},   {"Date", orNull(date)},
                {"Amount", orNull(amount)},         {"CurrencyRate", orNull(currencyRate)},
                {"HasAccount", orNull(hasAccount)}, {"HasValidationErrors", orNull(hasValidationErrors)}};
}

XeroInvoice XeroInvoice::fromJson(const JsonObjectReader& json) {
    // Members are assigned by name here, so unlike in the smaller records their order need not
    // follow the struct. The order still decides which key is reported when several are malformed,
    // since the first failing read throws and ends the call.
    XeroInvoice out;
    out.type = json.optionalText("Type");
    out.invoiceID = json.optionalText("InvoiceID");
    out.invoiceNumber = json.optionalText("InvoiceNumber");
    out.reference = json.optionalText("Reference");
    // Payments and LineItems become typed records, so one malformed entry makes the whole invoice
    // fail to load. The kept lists below do not look inside their entries.
    out.payments = json.eachIfPresent<Payment>("Payments");
    out.creditNotes = keptList(json, "CreditNotes");
    out.prepayments = keptList(json, "Prepayments");
    out.overpayments = keptList(json, "Overpayments");
    out.amountDue = json.optionalReal("AmountDue");
    out.amountPaid = json.optionalReal("AmountPaid");
    out.amountCredited = json.optionalReal("AmountCredited");
    out.sentToContact = json.optionalBoolean("SentToContact");
    out.currencyRate = json.optionalReal("CurrencyRate");
    out.isDiscounted = json.optionalBoolean("IsDiscounted");
    out.hasAttachments = json.optionalBoolean("HasAttachments");
    out.invoiceAddresses = keptList(json, "InvoiceAddresses");
    out.hasErrors = json.optionalBoolean("HasErrors");
    out.invoicePaymentServices = keptList(json, "InvoicePaymentServices");
    out.contact = record<Contact>(json, "Contact");
    // The invoice carries each date twice. DateString and DueDateString are parsed as ISO times,
    // while Date and DueDate are kept as text; the conversion later takes the creation time from
    // Date by looking for the number after "/Date(".
    out.dateString = optionalTime(json, "DateString");
    out.date = json.optionalText("Date");
    out.dueDateString = optionalTime(json, "DueDateString");
    out.dueDate = json.optionalText("DueDate");
    out.brandingThemeID = json.optionalText("BrandingThemeID");
    out.status = json.optionalText("Status");
    out.lineAmountTypes = json.optionalText("LineAmountTypes");
    out.lineItems = json.eachIfPresent<LineItem>("LineItems");
    out.subTotal = json.optionalReal("SubTotal");
    out.totalTax = json.optionalReal("TotalTax");
    out.total = json.optionalReal("Total");
    out.updatedDateUTC = json.optionalText("UpdatedDateUTC");
    out.currencyCode = json.optionalText("CurrencyCode");
    out.fullyPaidOnDate = json.optionalText("FullyPaidOnDate");
    return out;
}

Json XeroInvoice::toJson() const {
    // Keys must match those in fromJson letter for letter, or a written invoice would lose that
    // member when read again. An invoice read without "Reference" is written with "Reference":
    // null, and one read without "CreditNotes" with an empty array.
    return Json{{"Type", orNull(type)},
                {"InvoiceID", orNull(invoiceID)},
                {"InvoiceNumber", orNull(invoiceNumber)},
                {"Reference", orNull(reference)},
                {"Payments", list(payments)},
                {"CreditNotes", creditNotes},
                {"Prepayments", prepayments},
                {"Overpayments", overpayments},
                {"AmountDue", orNull(amountDue)},
                {"AmountPaid", orNull(amountPaid)},
                {"AmountCredited", orNull(amountCredited)},
                {"SentToContact", orNull(sentToContact)},
                {"CurrencyRate", orNull(currencyRate)},
                {"IsDiscounted", orNull(isDiscounted)},
                {"HasAttachments", orNull(hasAttachments)},
                {"InvoiceAddresses", invoiceAddresses},
                {"HasErrors", orNull(hasErrors)},
                {"InvoicePaymentServices", invoicePaymentServices},
                {"Contact", recordOrNull(contact)},
                {"DateString", timeOrNull(dateString)},
                {"Date", orNull(date)},
                {"DueDateString", timeOrNull(dueDateString)},
                {"DueDate", orNull(dueDate)},
                {"BrandingThemeID", orNull(brandingThemeID)},
                {"Status", orNull(status)},
                {"LineAmountTypes", orNull(lineAmountTypes)},
                {"LineItems", list(lineItems)},
                {"SubTotal", orNull(subTotal)},
                {"TotalTax", orNull(totalTax)},
                {"Total", orNull(total)},
                {"UpdatedDateUTC", orNull(updatedDateUTC)},
                {"CurrencyCode", orNull(currencyCode)},
                {"FullyPaidOnDate", orNull(fullyPaidOnDate)}};
}

}  // namespace tuvek::xero
