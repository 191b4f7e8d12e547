/*
 * Turns each Odoo order into one invoice, independently of the others. The invoice's tax and net
 * come from the order's own total, while each line's amounts come from its unit price and
 * rounded-up quantity, so the lines need not add up to the total. Both levels split a gross amount
 * with the same tax formula and then apply the composite rates to the net.
 */
#include "integration/connectors/odoo/odooTransformService.h"

#include <cmath>
#include <stdexcept>

namespace tuvek::odoo {

namespace {

constexpr const char* kFallbackRevenueCode = "4010041";

// Rounds up to a whole number: 1.2 becomes 2, 2 stays 2 and -1.5 becomes -1.
std::int64_t wholeQuantity(double qty) {
    // ceil passes NaN and the infinities through. The negated test below refuses them too, since
    // every comparison with NaN is false; casting such a value to an integer would be undefined.
    const double up = std::ceil(qty);
    // 2^63 itself does not fit; every double below it does.
    if (!(up > -9.2e18 && up < 9.2e18)) throw std::invalid_argument("A quantity is too large: " + std::to_string(qty));
    return static_cast<std::int64_t>(up);
}

}  // namespace

// The gross is 112.5 % of the net, so a gross of 225 holds 25 of tax and leaves 200.
double containedTax(double gross) { return 12.5 * gross / 112.5; }

std::vector<Invoice> OdooTransformSerivce::toInvoiceData(const std::vector<OdooInvoice>& orders) const {
    std::vector<Invoice> out;
    out.reserve(orders.size());
    for (const auto& order : orders) out.push_back(convert(order));
    return out;
}

std::vector<Taxes> OdooTransformSerivce::taxesOf(double net) const {
    if (!shared_.isComposite()) return {};
    const auto& s = shared_.settings();
    // Multiplied first, then divided: the order decides the last digit
    // (5 * 0.1 / 100 is 0.005, 5 / 100 * 0.1 is 0.005000000000000001).
    return {Taxes(net * s.vatRate / 100, "VAT", s.vatRate),
            Taxes(net * s.consumptionTaxRate / 100, "CONSUMPTIONTAX", s.consumptionTaxRate)};
}

Invoice OdooTransformSerivce::convert(const OdooInvoice& order) const {
    Invoice invoice;
    // May be absent: the order is still converted, and the resulting invoice has no number.
    invoice.invoiceNumber = order.posReference;
    invoice.billedTo.name = "";
    invoice.billedTo.email = "";
    invoice.billedTo.phone = "";
    invoice.billedTo.address = "";
    invoice.items = _convertOdooItems(order.lines);

    const double total = order.amountTotal;
    const double tax = containedTax(total);
    const double net = total - tax;
    double discount = 0.0;
    // The line discounts are only added up for the totals; net, tax and total are not reduced by
    // them here.
    for (const auto& line : order.lines) discount += line.discount;
    TransformService::setTotals(invoice, {.amountTaxExcluded = net,
                                          .amountTaxIncluded = total,
                                          .taxes = taxesOf(net),
                                          .discount = discount,
                                          .taxAmount = tax});
    invoice.createdAt = order.createDate;
    return invoice;
}

std::vector<Items> OdooTransformSerivce::_convertOdooItems(const std::vector<OdooItems>& lines) const {
    std::vector<Items> out;
    out.reserve(lines.size());
    // Advances only on lines without a name, so these become "Item 1", "Item 2" and so on,
    // whatever named lines stand between them.
    int unnamed = 1;
    for (const auto& line : lines) {
        const std::int64_t q = wholeQuantity(line.qty);
        // Uses the rounded quantity, not the one read: 1.5 at a unit price of 56.25 counts as 2,
        // giving a gross of 112.5, a tax of 12.5 and a price of 100.
        const double gross = line.priceUnit * static_cast<double>(q);
        const double tax = containedTax(gross);
        Items item;
        item.id = std::to_string(line.id);
        item.name = line.fullProductName ? *line.fullProductName : "Item " + std::to_string(unnamed++);
        item.description = line.fullProductName.value_or("");
        item.quantity = q;
        item.taxCode = "";
        // The price is the net of the whole line, whereas finalPrice and unitPrice below still
        // contain the tax.
        item.price = gross - tax;
        item.taxAmount = tax;
        item.discount = line.discount;
        item.finalPrice = gross;
        item.unitPrice = line.priceUnit;
        item.taxes = taxesOf(gross - tax);
        item.revenueCode = shared_.revenueCodeOr(std::string(kFallbackRevenueCode));
        out.push_back(std::move(item));
    }
    TransformService::addZeroConsumptionTax(out);
    return out;
}

}  // namespace tuvek::odoo
