/*
 * Turns Foodics orders into invoices: convert fills one from an order, and convertItems builds its
 * lines. The shared transform supplies the tax-included arithmetic.
 */
#include "integration/connectors/foodics/transformService.h"

#include "text/isoTime.h"

#include <stdexcept>

namespace tuvek::foodics {

std::vector<Invoice> FoodicsTransformService::toInvoiceData(const std::vector<FoodicsData>& orders) const {
    std::vector<Invoice> out;
    out.reserve(orders.size());
    for (const auto& order : orders) out.push_back(convert(order));
    return out;
}

// Throws std::invalid_argument when the creation time is absent or unreadable, so no invoice goes
// out with an invented time.
Invoice FoodicsTransformService::convert(const FoodicsData& order) const {
    Invoice invoice;
    // None without a "check_number": the queue refuses it, with an entry,
    // rather than take a made-up number every unnumbered order would share.
    if (order.checkNumber) invoice.invoiceNumber = std::to_string(*order.checkNumber);
    invoice.billedTo.name = "Null";
    invoice.billedTo.email = "";
    invoice.billedTo.phone = "";
    invoice.billedTo.address = "";
    invoice.items = convertItems(order.products);
    // Must follow the items, since the invoice is all it gets to work from.
    shared_.totalsOfTaxIncludedLines(invoice);

    const std::string created = order.createdAt.value_or("");
    const auto createdAt = parseIsoDateTime(created);
    if (!createdAt)
        throw std::invalid_argument("Foodics order " + invoice.invoiceNumber.value_or("without a number") +
                                    ": \"created_at\" is no time: \"" + created + "\".");
    invoice.createdAt = *createdAt;
    return invoice;
}

std::vector<Items> FoodicsTransformService::convertItems(const std::vector<FoodicsProducts>& lines) const {
    std::vector<Items> out;
    out.reserve(lines.size());
    for (const auto& line : lines) {
        // Starts from the price with tax; the assignments below add the line's own values.
        Items item = shared_.taxIncludedLine(line.unitPrice);
        item.id = line.id.value_or("");
        // A product without a name gives "", while a missing product gives the placeholder.
        item.name = line.product ? line.product->name.value_or("") : "item name";
        item.description = line.product ? line.product->description.value_or("") : "item desc";
        item.quantity = line.quantity.value_or(0);
        item.discount = line.discountAmount;
        item.finalPrice = line.totalPrice;
        out.push_back(std::move(item));
    }
    // Takes the whole list, so it runs once after the loop.
    TransformService::addZeroConsumptionTax(out);
    return out;
}

}  // namespace tuvek::foodics
