/*
 * Maps invoices between the JSON of a query reply and the structs of the model.
 * QuickBookInvoice::fromJson is the root and descends into the metadata, the lines and the tax
 * detail, while the small reference and address objects share TextRecord, fed with the key lists
 * below. What the model has no key for is dropped, so writing a record back does not restore the
 * whole source object. toJson writes its fixed keys even where no value was read. Whether an
 * optional member is needed is decided later, by the conversion.
 */
#include "integration/connectors/quickBookOnline/models/invoice.h"

#include "models/recordJson.h"
#include "integration/engine/functions.h"

namespace tuvek::quickbook {

using recordJson::list;
using recordJson::orNull;
using recordJson::record;
using recordJson::recordOrNull;

namespace {

// At namespace scope the array behind an initializer_list lives as long as the program, so the
// functions below can take these lists by value: a copy is only a view of that array.
const std::initializer_list<const char*> kValueName = {"value", "name"};
const std::initializer_list<const char*> kValue = {"value"};
const std::initializer_list<const char*> kCustomField = {"DefinitionId", "Name", "Type", "StringValue"};
const std::initializer_list<const char*> kLinkedTxn = {"TxnId", "TxnType"};
// The two address kinds keep different keys: a billing address has up to four lines and no city or
// postal code of its own, a shipping address has one line and the split parts. A City sent in a
// billing address is not kept.
const std::initializer_list<const char*> kBillAddr = {"Id", "Line1", "Line2", "Line3", "Line4", "Lat", "Long"};
const std::initializer_list<const char*> kShipAddr = {"Id",         "Line1", "City", "CountrySubDivisionCode",
                                                      "PostalCode", "Lat",   "Long"};
const std::initializer_list<const char*> kBillEmail = {"Address"};

// None means that the object itself is absent. An object that is there but lacks the listed keys
// gives a record whose fields are none, so callers have to test the record and the field
// separately.
std::optional<TextRecord> textRecord(const JsonObjectReader& json, std::string_view key,
                                     std::initializer_list<const char*> keys) {
    const auto object = json.optionalObject(key);
    if (!object) return std::nullopt;
    return TextRecord::fromJson(*object, keys);
}

// The flag picks the reader: each for the lists the model marks as required, eachIfPresent for
// those a reply may leave out.
std::vector<TextRecord> textRecords(const JsonObjectReader& json, std::string_view key,
                                    std::initializer_list<const char*> keys, bool required) {
    auto read = [keys](const JsonObjectReader& item) { return TextRecord::fromJson(item, keys); };
    return required ? json.each<TextRecord>(key, read) : json.eachIfPresent<TextRecord>(key, read);
}

}  // namespace

// Two cases are settled before functions::parseDouble is asked. An absent amount becomes 0.0,
// after which it cannot be told from a real zero, and an empty text throws here, with the full
// path of the key in the message.
double parseDouble(const JsonObjectReader& json, std::string_view key) {
    if (!json.has(key)) return 0.0;
    const Json& value = json.json().at(std::string(key));
    if (value.is_string() && value.get<std::string>().empty())
        throw JsonFormatError("Invalid number for \"" + json.pathOf(key) + "\": \"\".");
    return functions::parseDouble(json, key);
}

// Makes one entry for each key even when its text is absent, so fields has the length and order of
// keys. The names are copied into strings, which leaves the record independent of the list it was
// read with.
TextRecord TextRecord::fromJson(const JsonObjectReader& json, std::initializer_list<const char*> keys) {
    TextRecord out;
    for (const char* key : keys) out.fields.emplace_back(key, json.optionalText(key));
    return out;
}

Json TextRecord::toJson() const {
    Json out = Json::object();
    for (const auto& [key, value] : fields) out[key] = orNull(value);
    return out;
}

// Gives none both for a key whose text was absent and for a key the record was never read with, so
// a misspelt key shows up as a missing value and not as an error.
std::optional<std::string> TextRecord::get(std::string_view key) const {
    for (const auto& [k, value] : fields)
        if (k == key) return value;
    return std::nullopt;
}

// Members are filled by position. createTime and lastUpdatedTime have the same type, so an order
// that differs from the struct's would still compile and swap the two.
MetaData MetaData::fromJson(const JsonObjectReader& json) {
    return {json.optionalText("CreateTime"), textRecord(json, "LastModifiedByRef", kValue),
            json.optionalText("LastUpdatedTime")};
}

Json MetaData::toJson() const {
    return Json{{"CreateTime", orNull(createTime)},
                {"LastModifiedByRef", recordOrNull(lastModifiedByRef)},
                {"LastUpdatedTime", orNull(lastUpdatedTime)}};
}

// An absent TaxPercent is 0.0, so a tax line that has a detail gets a rate in _converTax, if only
// 0.0; the rate is none only when the detail itself is absent. The two amounts are filled by
// position and must keep the struct's order.
TaxLineDetail TaxLineDetail::fromJson(const JsonObjectReader& json) {
    return {textRecord(json, "TaxRateRef", kValue), json.optionalBoolean("PercentBased"),
            parseDouble(json, "TaxPercent"), parseDouble(json, "NetAmountTaxable")};
}

Json TaxLineDetail::toJson() const {
    return Json{{"TaxRateRef", recordOrNull(taxRateRef)},
                {"PercentBased", orNull(percentBased)},
                {"TaxPercent", taxPercent},
                {"NetAmountTaxable", netAmountTaxable}};
}

// A missing DetailType is accepted here and refused in _converTax, which runs only when no
// composite tax is set.
TaxLine TaxLine::fromJson(const JsonObjectReader& json) {
    return {parseDouble(json, "Amount"), json.optionalText("DetailType"), record<TaxLineDetail>(json, "TaxLineDetail")};
}

Json TaxLine::toJson() const {
    return Json{{"Amount", amount}, {"DetailType", orNull(detailType)}, {"TaxLineDetail", recordOrNull(taxLineDetail)}};
}

// TaxLine may be absent, which leaves an empty list and a tax sum of 0 in the conversion. TotalTax
// is kept for writing back; the conversion adds up the lines instead.
TxnTaxDetail TxnTaxDetail::fromJson(const JsonObjectReader& json) {
    return {textRecord(json, "TxnTaxCodeRef", kValue), parseDouble(json, "TotalTax"),
            json.eachIfPresent<TaxLine>("TaxLine")};
}

Json TxnTaxDetail::toJson() const {
    return Json{{"TxnTaxCodeRef", recordOrNull(txnTaxCodeRef)}, {"TotalTax", totalTax}, {"TaxLine", list(taxLine)}};
}

// An absent Qty reads as 0.0 and leads to an item with quantity 0 and final price 0.
SalesItemLineDetail SalesItemLineDetail::fromJson(const JsonObjectReader& json) {
    return {textRecord(json, "ItemRef", kValueName), parseDouble(json, "UnitPrice"), parseDouble(json, "Qty"),
            textRecord(json, "ItemAccountRef", kValueName), textRecord(json, "TaxCodeRef", kValue)};
}

Json SalesItemLineDetail::toJson() const {
    return Json{{"ItemRef", recordOrNull(itemRef)},
                {"UnitPrice", unitPrice},
                {"Qty", qty},
                {"ItemAccountRef", recordOrNull(itemAccountRef)},
                {"TaxCodeRef", recordOrNull(taxCodeRef)}};
}

// LinkedTxn is optional on a line, unlike the list of the same name on the invoice. A line without
// SalesItemLineDetail is read like the others and passed over by the conversion.
Line Line::fromJson(const JsonObjectReader& json) {
    return {json.optionalText("Id"),
            json.optionalInteger("LineNum"),
            json.optionalText("Description"),
            parseDouble(json, "Amount"),
            textRecords(json, "LinkedTxn", kLinkedTxn, false),
            json.optionalText("DetailType"),
            record<SalesItemLineDetail>(json, "SalesItemLineDetail")};
}

Json Line::toJson() const {
    return Json{{"Id", orNull(id)},
                {"LineNum", orNull(lineNum)},
                {"Description", orNull(description)},
                {"Amount", amount},
                {"LinkedTxn", list(linkedTxn)},
                {"DetailType", orNull(detailType)},
                {"SalesItemLineDetail", recordOrNull(salesItemLineDetail)}};
}

// Members are set by name here, so the order of these lines is not tied to the struct. The first
// member of a wrong kind throws and no invoice is returned.
QuickBookInvoice QuickBookInvoice::fromJson(const JsonObjectReader& json) {
    QuickBookInvoice out;
    out.allowIPNPayment = json.optionalBoolean("AllowIPNPayment");
    out.allowOnlinePayment = json.optionalBoolean("AllowOnlinePayment");
    out.allowOnlineCreditCardPayment = json.optionalBoolean("AllowOnlineCreditCardPayment");
    out.allowOnlineACHPayment = json.optionalBoolean("AllowOnlineACHPayment");
    out.domain = json.optionalText("domain");
    out.sparse = json.optionalBoolean("sparse");
    out.id = json.optionalText("Id");
    out.syncToken = json.optionalText("SyncToken");
    out.metaData = record<MetaData>(json, "MetaData");
    // This list and the invoice's own LinkedTxn are required even though the conversion uses
    // neither.
    out.customField = textRecords(json, "CustomField", kCustomField, true);
    out.docNumber = json.optionalText("DocNumber");
    out.txnDate = json.optionalText("TxnDate");
    out.currencyRef = textRecord(json, "CurrencyRef", kValueName);
    out.linkedTxn = textRecords(json, "LinkedTxn", kLinkedTxn, true);
    out.line = json.each<Line>("Line");
    out.txnTaxDetail = record<TxnTaxDetail>(json, "TxnTaxDetail");
    out.customerRef = textRecord(json, "CustomerRef", kValueName);
    out.customerMemo = textRecord(json, "CustomerMemo", kValue);
    out.billAddr = textRecord(json, "BillAddr", kBillAddr);
    out.shipAddr = textRecord(json, "ShipAddr", kShipAddr);
    out.freeFormAddress = json.optionalBoolean("FreeFormAddress");
    out.salesTermRef = textRecord(json, "SalesTermRef", kValueName);
    out.dueDate = json.optionalText("DueDate");
    out.totalAmt = parseDouble(json, "TotalAmt");
    out.applyTaxAfterDiscount = json.optionalBoolean("ApplyTaxAfterDiscount");
    out.printStatus = json.optionalText("PrintStatus");
    out.emailStatus = json.optionalText("EmailStatus");
    out.billEmail = textRecord(json, "BillEmail", kBillEmail);
    out.balance = parseDouble(json, "Balance");
    return out;
}

// The keys have to match those of fromJson by hand: a member added to one needs adding to the
// other. Amounts are written as numbers even if they came as text, so "12.50" goes out as 12.5.
Json QuickBookInvoice::toJson() const {
    return Json{{"AllowIPNPayment", orNull(allowIPNPayment)},
                {"AllowOnlinePayment", orNull(allowOnlinePayment)},
                {"AllowOnlineCreditCardPayment", orNull(allowOnlineCreditCardPayment)},
                {"AllowOnlineACHPayment", orNull(allowOnlineACHPayment)},
                {"domain", orNull(domain)},
                {"sparse", orNull(sparse)},
                {"Id", orNull(id)},
                {"SyncToken", orNull(syncToken)},
                {"MetaData", recordOrNull(metaData)},
                {"CustomField", list(customField)},
                {"DocNumber", orNull(docNumber)},
                {"TxnDate", orNull(txnDate)},
                {"CurrencyRef", recordOrNull(currencyRef)},
                {"LinkedTxn", list(linkedTxn)},
                {"Line", list(line)},
                {"TxnTaxDetail", recordOrNull(txnTaxDetail)},
                {"CustomerRef", recordOrNull(customerRef)},
                {"CustomerMemo", recordOrNull(customerMemo)},
                {"BillAddr", recordOrNull(billAddr)},
                {"ShipAddr", recordOrNull(shipAddr)},
                {"FreeFormAddress", orNull(freeFormAddress)},
                {"SalesTermRef", recordOrNull(salesTermRef)},
                {"DueDate", orNull(dueDate)},
                {"TotalAmt", totalAmt},
                {"ApplyTaxAfterDiscount", orNull(applyTaxAfterDiscount)},
                {"PrintStatus", orNull(printStatus)},
                {"EmailStatus", orNull(emailStatus)},
                {"BillEmail", recordOrNull(billEmail)},
                {"Balance", balance}};
}

}  // namespace tuvek::quickbook
