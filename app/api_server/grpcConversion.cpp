/*
 * Converts invoices field by field in both directions, from the inside out: taxes go into items
 * and totals, and those into the invoice. The range check on the time is the only rejection made
 * here. The reply is built from the converted record, not from the request, so it shows the values
 * as the record holds them.
 */
#include "api_server/grpcConversion.h"

#include "models/createInvoice.h"

#include <cstdint>
#include <string>

namespace tuvek {

namespace {

// The store keeps whole milliseconds within this distance of the epoch.
constexpr std::int64_t kMaxStoredMillis = 8'640'000'000'000'000;
// One second beyond the stored limit, 8,640,000,000,001 s. This coarse bound only makes the
// multiplication possible; the check in milliseconds decides at the edge.
constexpr std::int64_t kMaxSeconds = kMaxStoredMillis / 1000 + 1;

std::vector<Taxes> taxesFromRpc(const google::protobuf::RepeatedPtrField<invoice::Taxes>& list) {
    std::vector<Taxes> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const auto& t : list) out.push_back(fromRpc(t));
    return out;
}

void taxesToRpc(const std::vector<Taxes>& taxes, google::protobuf::RepeatedPtrField<invoice::Taxes>* out) {
    out->Reserve(static_cast<int>(taxes.size()));
    for (const auto& t : taxes) *out->Add() = toRpc(t);
}

// A double widened from a float returns to exactly that float. Others are rounded: 16,777,217
// becomes 16,777,216.
float narrow(double v) { return static_cast<float>(v); }

}  // namespace

Customer fromRpc(const invoice::Customer& m) {
    Customer c;
    c.phone = m.phone();
    c.email = m.email();
    c.name = m.name();
    c.address = m.address();
    return c;
}

Taxes fromRpc(const invoice::Taxes& m) { return Taxes(m.amount(), m.taxcode(), m.taxrate(), m.taxratetype()); }

Items fromRpc(const invoice::Items& m) {
    Items i;
    i.id = m.id();
    i.name = m.name();
    i.description = m.description();
    i.quantity = m.quantity();
    i.taxCode = m.taxcode();
    i.price = m.price();
    i.taxAmount = m.taxamount();
    i.discount = m.discount();
    i.finalPrice = m.finalprice();
    i.unitPrice = m.unitprice();
    i.taxes = taxesFromRpc(m.taxes());
    i.revenueCode = m.revenuecode();
    return i;
}

Total fromRpc(const invoice::Total& m) {
    Total t;
    t.amountTaxExcluded = m.amounttaxexcluded();
    t.amountTaxIncluded = m.amounttaxincluded();
    t.taxAmount = m.taxamount();
    t.discount = m.discount();
    t.roundOff = m.roundoff();
    t.taxes = taxesFromRpc(m.taxes());
    return t;
}

DateTime timeFromRpc(const google::protobuf::Timestamp& time) {
    const std::int64_t seconds = time.seconds();
    const auto outOfRange = [&] {
        return InvoiceQueueError("Invoice time (" + std::to_string(seconds) + " s, " + std::to_string(time.nanos()) +
                                 " ns) is outside the range that can be stored.");
    };
    // Checked before multiplying, which would overflow far outside the range.
    if (seconds > kMaxSeconds || seconds < -kMaxSeconds) throw outOfRange();
    // Fits 64 bits after the check above: about 8.64e18 at most, against a limit of about 9.22e18.
    // Nanos lose what is below a microsecond: 1 s and 1,999 ns give 1,000,001.
    const std::int64_t micros = seconds * 1'000'000 + time.nanos() / 1000;
    const std::int64_t millis = micros / 1000;
    // The division above drops a part millisecond, so at 8,640,000,000,000 s a nanos value of
    // 999,999 still passes, while 1,000,000 reaches the next millisecond and throws.
    if (millis > kMaxStoredMillis || millis < -kMaxStoredMillis) throw outOfRange();
    return DateTime{micros, true};
}

google::protobuf::Timestamp timeToRpc(const DateTime& time) {
    std::int64_t seconds = time.micros / 1'000'000;
    std::int64_t rest = time.micros % 1'000'000;
    // Division truncates toward zero, so a time before the epoch can leave a negative rest, and a
    // second is borrowed to lift it. For -1 µs, 0 s and -1 become -1 s and 999,999, sent as
    // 999,999,000 nanos.
    if (rest < 0) {
        rest += 1'000'000;
        --seconds;
    }
    google::protobuf::Timestamp out;
    out.set_seconds(seconds);
    // The rest is at most 999,999 here, so the product stays below a billion and fits 32 bits.
    out.set_nanos(static_cast<std::int32_t>(rest * 1000));
    return out;
}

// A time out of range makes the whole conversion throw, so the caller gets no partly filled
// invoice.
Invoice fromRpc(const invoice::CreateInvoiceRequest& m) {
    std::vector<Items> items;
    items.reserve(static_cast<std::size_t>(m.items_size()));
    for (const auto& i : m.items()) items.push_back(fromRpc(i));
    return Invoice(m.invoicenumber(), "", fromRpc(m.customer()), std::move(items), fromRpc(m.total()),
                   timeFromRpc(m.createdat()));
}

invoice::Customer toRpc(const Customer& c) {
    invoice::Customer m;
    if (c.phone) m.set_phone(*c.phone);
    if (c.email) m.set_email(*c.email);
    if (c.name) m.set_name(*c.name);
    if (c.address) m.set_address(*c.address);
    return m;
}

invoice::Taxes toRpc(const Taxes& t) {
    invoice::Taxes m;
    m.set_taxcode(t.taxCode);
    m.set_amount(narrow(t.amount));
    if (t.taxRate) m.set_taxrate(narrow(*t.taxRate));
    if (t.taxRateType) m.set_taxratetype(*t.taxRateType);
    return m;
}

invoice::Items toRpc(const Items& i) {
    invoice::Items m;
    m.set_id(i.id);
    m.set_name(i.name);
    m.set_description(i.description);
    m.set_quantity(static_cast<std::int32_t>(i.quantity));
    m.set_taxcode(i.taxCode);
    m.set_price(narrow(i.price));
    m.set_taxamount(narrow(i.taxAmount));
    m.set_discount(narrow(i.discount));
    m.set_finalprice(narrow(i.finalPrice));
    m.set_unitprice(narrow(i.unitPrice));
    taxesToRpc(i.taxes, m.mutable_taxes());
    if (i.revenueCode) m.set_revenuecode(*i.revenueCode);
    return m;
}

invoice::Total toRpc(const Total& t) {
    invoice::Total m;
    m.set_amounttaxexcluded(narrow(t.amountTaxExcluded));
    m.set_amounttaxincluded(narrow(t.amountTaxIncluded));
    m.set_taxamount(narrow(t.taxAmount));
    m.set_discount(narrow(t.discount));
    m.set_roundoff(narrow(t.roundOff));
    taxesToRpc(t.taxes, m.mutable_taxes());
    return m;
}

// Times come back in whole microseconds: a request with 1,999 nanos is answered with 1,000.
invoice::CreateInvoiceResponse toRpc(const Invoice& inv) {
    invoice::CreateInvoiceResponse m;
    if (inv.invoiceNumber) m.set_invoicenumber(*inv.invoiceNumber);
    *m.mutable_customer() = toRpc(inv.billedTo);
    m.mutable_items()->Reserve(static_cast<int>(inv.items.size()));
    for (const auto& i : inv.items) *m.mutable_items()->Add() = toRpc(i);
    *m.mutable_total() = toRpc(inv.total);
    *m.mutable_createdat() = timeToRpc(inv.createdAt);
    return m;
}

}  // namespace tuvek
