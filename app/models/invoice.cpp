/*
 * Reads an invoice from intake JSON, writes it as the JSON posted to the authority, and lays out
 * its records for the store. Intake goes from the top down: the invoice's reader hands nested
 * readers to the customer, lines, totals and taxes, so an error can name the full path of the bad
 * key. Posting walks the same tree the other way, with the signed-in user and source id passed in
 * from outside. The adapters' field numbers and index flags are shared with records already
 * stored, and syncedInvoiceCount relies on those flags to count without decoding an invoice.
 */
#include "models/invoice.h"

#include "store/box.h"
#include "text/isoTime.h"

namespace tuvek {

// Amounts under the same code are not summed: with VAT 7.5 followed by VAT 2, the result is 7.5. A
// result of 0 can also mean a matching tax whose amount is 0.
double firstTaxAmount(const std::vector<Taxes>& taxes, std::string_view code) {
    for (const auto& t : taxes)
        if (t.taxCode == code) return t.amount;
    return 0;
}

namespace {

// An absent text becomes an explicit null, so its key still appears in the posted object.
Json nullable(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json taxesJson(const std::vector<Taxes>& taxes) {
    // Starting from an array makes an empty list come out as [], where a default Json would come
    // out as null.
    Json a = Json::array();
    for (const auto& t : taxes) a.push_back(t.toJson());
    return a;
}

}  // namespace

// ---------------------------------------------------------------- records

Taxes::Taxes(double amount, std::string taxCode, std::optional<double> taxRate, std::optional<std::string> taxRateType)
    : amount(amount), taxCode(std::move(taxCode)), taxRate(taxRate), taxRateType(std::move(taxRateType)) {}

// Sets only the members it is given. Passing synced as true leaves syncedAt empty, so a caller
// that knows the acceptance time sets it afterwards.
Invoice::Invoice(std::optional<std::string> invoiceNumber, std::string spareText, Customer billedTo,
                 std::vector<Items> items, Total total, store::DateTime createdAt, bool synced)
    : invoiceNumber(std::move(invoiceNumber)), spareText(std::move(spareText)), billedTo(std::move(billedTo)),
      items(std::move(items)), total(std::move(total)), createdAt(createdAt), synced(synced) {}

// ---------------------------------------------------------------- intake JSON

Taxes Taxes::fromJson(const JsonObjectReader& json) {
    Taxes t;
    t.amount = json.number("amount");
    t.taxCode = json.text("tax_code");
    // The member is optional, but number() throws on a missing or null key, so a tax read from
    // intake has a rate.
    t.taxRate = json.number("tax_rate");
    t.taxRateType = json.optionalText("tax_rate_type");
    return t;
}

Customer Customer::fromJson(const JsonObjectReader& json) {
    Customer c;
    // Missing and null both read as absent, but a value of another type still throws: a phone
    // given as 123 instead of "123" is refused.
    c.name = json.optionalText("name");
    c.email = json.optionalText("email");
    c.phone = json.optionalText("phone");
    c.address = json.optionalText("address");
    return c;
}

Items Items::fromJson(const JsonObjectReader& json) {
    Items i;
    i.id = json.text("id");
    i.name = json.text("name");
    i.description = json.text("description");
    // A whole number is needed in the JSON itself: 2 is accepted, 2.0 and 1.5 are refused.
    i.quantity = json.integer("quantity");
    i.taxCode = json.text("tax_code");
    i.price = json.number("price");
    i.taxAmount = json.number("tax_amount");
    i.discount = json.number("discount");
    i.finalPrice = json.number("final_price");
    i.unitPrice = json.number("unit_price");
    i.taxes = json.each<Taxes>("taxes");
    i.revenueCode = json.optionalText("revenue_code");
    return i;
}

Total Total::fromJson(const JsonObjectReader& json) {
    Total t;
    t.amountTaxExcluded = json.number("amount_tax_excluded");
    t.amountTaxIncluded = json.number("amount_tax_included");
    t.taxAmount = json.number("tax_amount");
    t.discount = json.number("discount");
    t.roundOff = json.number("round_off");
    t.taxes = json.each<Taxes>("taxes");
    return t;
}

// Keys are read in the order below and the first bad one throws, so a body with a faulty line and
// a faulty date is reported for the line. Keys not read here are ignored, so a body cannot set
// synced or sentAt.
Invoice Invoice::fromJson(const Json& value) {
    const JsonObjectReader json(value);
    Invoice inv;
    // A missing number passes here; it is CreateInvoice::handle() that refuses to queue such an
    // invoice.
    inv.invoiceNumber = json.optionalText("invoice_number");
    // The object itself is required, though each key in it may be absent: {} gives a customer with
    // four empty fields.
    inv.billedTo = Customer::fromJson(json.object("billed_to"));
    inv.items = json.each<Items>("items");
    inv.total = Total::fromJson(json.object("total"));
    inv.createdAt = json.isoDateTime("created_at");
    return inv;
}

// ---------------------------------------------------------------- post JSON

Json Taxes::toJson() const {
    Json j = Json::object();
    j["tax_code"] = taxCode;
    j["amount"] = amount;
    j["tax_rate_type"] = nullable(taxRateType);
    // Both arms are made Json because a conditional needs one common type, and a double and a null
    // have none.
    j["tax_rate"] = taxRate ? Json(*taxRate) : Json(nullptr);
    return j;
}

// The line's own taxCode is left out; tax codes reach the authority through the entries of
// "taxes".
Json Items::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["description"] = description;
    j["quantity"] = quantity;
    j["price"] = price;
    j["unit_price"] = unitPrice;
    j["tax_amount"] = taxAmount;
    j["taxes"] = taxesJson(taxes);
    j["discount"] = discount;
    j["final_price"] = finalPrice;
    j["revenue_code"] = nullable(revenueCode);
    return j;
}

Json Total::toJson() const {
    Json j = Json::object();
    j["amount_tax_excluded"] = amountTaxExcluded;
    j["amount_tax_included"] = amountTaxIncluded;
    j["tax_amount"] = taxAmount;
    j["taxes"] = taxesJson(taxes);
    j["discount"] = discount;
    j["round_off"] = roundOff;
    return j;
}

// Keys are set in the order the posted text must have, so moving an assignment changes that text.
// The posting state (synced, syncedAt, sentAt, emptied) is not written.
Json Invoice::toPostJson(const PostJsonOptions& options) const {
    Json j = Json::object();
    j["invoice_number"] = nullable(invoiceNumber);
    j["created_at"] = isoText(createdAt);
    Json to = Json::object();
    // Unlike the invoice number, an absent customer field is posted as "", so it looks the same as
    // one stored empty.
    to["email"] = billedTo.email.value_or("");
    to["phone"] = billedTo.phone.value_or("");
    to["name"] = billedTo.name.value_or("");
    to["address"] = billedTo.address.value_or("");
    j["billed_to"] = std::move(to);
    // Only "_id" comes from the caller; with default options it is null, while the other three
    // keys are still present.
    Json by = Json::object();
    by["_id"] = nullable(options.billedById);
    by["corp_id"] = "";
    by["name"] = "";
    by["address"] = "";
    j["billed_by"] = std::move(by);
    Json lines = Json::array();
    for (const auto& i : items) lines.push_back(i.toJson());
    j["items"] = std::move(lines);
    j["total"] = total.toJson();
    j["source_id"] = nullable(options.objectID);
    return j;
}

// ---------------------------------------------------------------- codecs

// A decoded invoice's lists are moved into it, and grow by moving.
static_assert(std::is_nothrow_move_constructible_v<Invoice> && std::is_nothrow_move_constructible_v<Items> &&
              std::is_nothrow_move_constructible_v<Taxes>);

// The numbers tie stored values to members, so existing ones must keep their meaning and a new
// field takes an unused one, 10 being the next. The index flags are separate bits: an accepted
// invoice with its time carries 1 + 2 = 3, and a pending one whose answer is unknown carries 4.
// The member syncing has no field, so an invoice read back from the store starts with it false.
InvoiceAdapter::InvoiceAdapter()
    : TableCodec(kTypeId, "Invoice",
                 {
                     field(0, "invoiceNumber", &Invoice::invoiceNumber),
                     field(1, "spareText", &Invoice::spareText),
                     field(2, "billedTo", &Invoice::billedTo),
                     field(3, "items", &Invoice::items),
                     field(4, "total", &Invoice::total),
                     field(5, "createdAt", &Invoice::createdAt),
                     field(6, "synced", &Invoice::synced, {.defaultIfAbsent = true, .indexFlag = kSyncedFlag}),
                     field(7, "syncedAt", &Invoice::syncedAt, {.indexFlag = kSyncedAtFlag}),
                     // Added later, and set only while a post's answer is unknown:
                     // older records lack them and read them as absent, and an
                     // invoice without them keeps its bytes.
                     field(8, "sentAt", &Invoice::sentAt, {.indexFlag = kSentFlag, .onlyWhenSet = true}),
                     field(9, "emptied", &Invoice::emptied, {.defaultIfAbsent = true, .onlyWhenSet = true}),
                 }) {}

CustomerAdapter::CustomerAdapter()
    : TableCodec(kTypeId, "Customer",
                 {
                     field(0, "name", &Customer::name),
                     field(1, "email", &Customer::email),
                     field(2, "phone", &Customer::phone),
                     field(3, "address", &Customer::address),
                 }) {}

// Field numbers follow the stored layout, not the posted order: taxAmount is number 5 here but the
// third key in toJson().
TotalAdapter::TotalAdapter()
    : TableCodec(kTypeId, "Total",
                 {
                     field(0, "amountTaxExcluded", &Total::amountTaxExcluded),
                     field(1, "amountTaxIncluded", &Total::amountTaxIncluded),
                     field(2, "taxes", &Total::taxes),
                     field(3, "discount", &Total::discount),
                     field(4, "roundOff", &Total::roundOff),
                     field(5, "taxAmount", &Total::taxAmount),
                 }) {}

// taxCode is stored as number 4 although toJson() leaves it out, so it can be read back from the
// queue but not from a post.
ItemsAdapter::ItemsAdapter()
    : TableCodec(kTypeId, "Items",
                 {
                     field(0, "id", &Items::id),
                     field(1, "name", &Items::name),
                     field(2, "description", &Items::description),
                     field(3, "quantity", &Items::quantity),
                     field(4, "taxCode", &Items::taxCode),
                     field(5, "price", &Items::price),
                     field(6, "taxAmount", &Items::taxAmount),
                     field(7, "discount", &Items::discount),
                     field(8, "finalPrice", &Items::finalPrice),
                     field(9, "unitPrice", &Items::unitPrice),
                     field(10, "taxes", &Items::taxes),
                     field(11, "revenueCode", &Items::revenueCode),
                 }) {}

TaxesAdapter::TaxesAdapter()
    : TableCodec(kTypeId, "Taxes",
                 {
                     field(0, "amount", &Taxes::amount),
                     field(1, "taxCode", &Taxes::taxCode),
                     field(2, "taxRate", &Taxes::taxRate),
                     field(3, "taxRateType", &Taxes::taxRateType),
                 }) {}

std::size_t syncedInvoiceCount(const store::Box& invoices) {
    std::size_t n = 0;
    invoices.forEachKey([&](const store::Key&, store::Box::EntryInfo info) {
        // The type is checked first because the flag bits have this meaning only for an Invoice.
        // Flags 3 count, as 3 & 1 is 1; flags 4, sent but not accepted, do not.
        if (info.recordType == InvoiceAdapter::kTypeId && (info.flags & InvoiceAdapter::kSyncedFlag)) ++n;
    });
    return n;
}

}  // namespace tuvek
