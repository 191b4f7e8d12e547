/*
 * Converts Xero invoices into the queue's invoice type. For each source invoice, convert takes the
 * total, derives the taxes from it with the shared TransformService and its configured rates,
 * builds the items, sets the totals and finally reads the creation date. Required values are
 * checked just before use, and the first gap throws, which abandons the whole list. No state
 * changes between calls; the clock is asked only when a date text holds no usable number.
 */
#include "integration/connectors/xero/xeroTransformService.h"

#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace tuvek::xero {

namespace {

// Never returns, which is what lets callers dereference the optional right after their check.
[[noreturn]] void missing(const std::string& invoice, const std::string& what) {
    throw std::invalid_argument("Xero invoice " + invoice + ": " + what + " is missing.");
}

// Beyond what the store keeps as a time (about 273,000 years either side of 1970).
constexpr std::int64_t kMaxMillis = 8'640'000'000'000'000;

}  // namespace

std::vector<Invoice> XeroTransformSerivce::toInvoiceData(const std::vector<XeroInvoice>& list) const {
    std::vector<Invoice> out;
    out.reserve(list.size());
    for (const auto& source : list) out.push_back(convert(source));
    return out;
}

store::DateTime XeroTransformSerivce::getInvoiceDateTime(const std::string& text) const {
    // The lookbehind keeps "/Date(" out of the match, leaving bare digits:
    // "/Date(1700000000000+0000)/" gives 1700000000000, and the offset is ignored.
    static const QRegularExpression pattern(QStringLiteral("(?<=/Date\\()\\d+"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(text));
    if (!match.hasMatch()) return clock_.now();
    bool ok = false;
    const qint64 millis = match.captured(0).toLongLong(&ok);
    // ok is false when the digits overflow 64 bits. The limit also protects the multiplication
    // below: 8.64e15 times 1000 is 8.64e18, still under the 64-bit maximum of about 9.22e18.
    if (!ok || millis > kMaxMillis) throw std::invalid_argument("The Xero date " + text + " is out of range.");
    return store::DateTime{millis * 1000, false};
}

Invoice XeroTransformSerivce::convert(const XeroInvoice& source) const {
    Invoice invoice;
    // None without a number of its own: the queue refuses it, with an entry.
    invoice.invoiceNumber = source.invoiceNumber;
    // Used only in error messages, for example "Xero invoice without a number: Total is missing."
    const std::string label = invoice.invoiceNumber.value_or("without a number");
    if (source.contact) invoice.billedTo.name = source.contact->name;
    invoice.billedTo.email = "";
    invoice.billedTo.phone = "";
    invoice.billedTo.address = "";

    if (!source.total) missing(label, "Total");
    const double total = *source.total;
    const std::vector<Taxes> taxes = shared_.unratedCompositeTaxes(total);
    const auto& s = shared_.settings();
    // The rates are percentages: with 15 and 5, a total of 200 gives 40.
    const double taxAmount = total * ((s.vatRate + s.consumptionTaxRate) / 100);

    invoice.items = _convertXeroItems(source.lineItems, taxAmount, label);

    TransformService::setTotals(invoice, {.amountTaxExcluded = total - TransformService::taxTotal(taxes),
                                          .amountTaxIncluded = total,
                                          .taxes = taxes,
                                          .discount = 0.0,
                                          .taxAmount = taxAmount});

    if (!source.date) missing(label, "Date");
    invoice.createdAt = getInvoiceDateTime(*source.date);
    return invoice;
}

std::vector<tuvek::Items> XeroTransformSerivce::_convertXeroItems(const std::vector<LineItem>& lines,
                                                                   double invoiceTaxAmount,
                                                                   const std::string& label) const {
    std::vector<tuvek::Items> out;
    int n = 0;
    for (const auto& line : lines) {
        ++n;
        if (!line.unitAmount) missing(label, "the UnitAmount of a line");
        if (!line.item || !line.item->itemID) missing(label, "the ItemID of a line");
        if (!line.quantity) missing(label, "the Quantity of a line");
        const double unit = *line.unitAmount;
        const double quantity = *line.quantity;
        // Keeps the cast to a 64-bit integer below defined; NaN, infinities and values beyond its
        // range would not be.
        if (!std::isfinite(quantity) || std::fabs(quantity) >= 9.2e18)
            throw std::invalid_argument("Xero invoice " + label + ": a Quantity is out of range.");
        tuvek::Items item;
        item.id = *line.item->itemID;
        item.name = "Item " + std::to_string(n);
        item.description = line.description.value_or("");
        // Cuts toward zero, so 2.5 is stored as 2, while finalPrice uses the full 2.5.
        item.quantity = static_cast<std::int64_t>(std::trunc(quantity));
        item.taxCode = line.taxType.value_or("");
        // A line of quantity 0 carries no share of the invoice's tax.
        item.price = unit - (quantity == 0.0 ? 0.0 : invoiceTaxAmount / quantity);
        item.taxes = shared_.unratedCompositeTaxes(unit);
        item.taxAmount = TransformService::taxTotal(item.taxes);
        item.discount = 0.0;
        item.finalPrice = unit * quantity;
        item.unitPrice = unit;
        item.revenueCode = shared_.settings().revenueCode;
        out.push_back(std::move(item));
    }
    // Runs after the loop because it works on the complete list of items.
    TransformService::addZeroConsumptionTax(out);
    return out;
}

}  // namespace tuvek::xero
