/*
 * Converts Foodics orders to invoices. Each order's lines are converted first, and the invoice
 * totals are then added up from those items, with the composite taxes worked out anew on the net
 * sum. Tax rates and the revenue code come from the shared transform settings.
 */
#include "third_party_integration/foodics/transformService.h"

#include "text/isoTime.h"

#include <stdexcept>

namespace tuvek::foodics {

namespace {

double sumOf(const std::vector<Taxes>& taxes) {
    double sum = 0.0;
    for (const auto& t : taxes) sum += t.amount;
    return sum;
}

}  // namespace

// An order that throws ends the whole call, and no invoices are returned.
std::vector<Invoice> FoodicsTransformService::toInvoiceData(const std::vector<FoodicsData>& orders) const {
    std::vector<Invoice> out;
    out.reserve(orders.size());
    for (const auto& order : orders) out.push_back(convert(order));
    return out;
}

Invoice FoodicsTransformService::convert(const FoodicsData& order) const {
    Invoice invoice;
    // An order without a check number gets the invoice number "0".
    invoice.invoiceNumber = std::to_string(order.checkNumber.value_or(0));
    invoice.billedTo.name = "Null";
    invoice.billedTo.email = "";
    invoice.billedTo.phone = "";
    invoice.billedTo.address = "";
    invoice.items = convertItems(order.products);

    double net = 0.0;
    double gross = 0.0;
    double discount = 0.0;
    for (const auto& line : invoice.items) {
        // `price` is the untaxed price of one unit and is multiplied by the quantity, while
        // `finalPrice` is already the line's total and is added as it is.
        net += line.price * static_cast<double>(line.quantity);
        gross += line.finalPrice;
        discount += line.discount;
    }
    invoice.total.amountTaxExcluded = net;
    invoice.total.amountTaxIncluded = gross;
    invoice.total.taxes = shared_.compositeTaxes(net);
    invoice.total.discount = discount;
    invoice.total.roundOff = 0.0;
    invoice.total.taxAmount = sumOf(invoice.total.taxes);

    const std::string created = order.createdAt.value_or("");
    const auto createdAt = parseIsoDateTime(created);
    // A missing "created_at" becomes an empty text above and ends up here too.
    if (!createdAt)
        throw std::invalid_argument("Foodics order " + *invoice.invoiceNumber + ": \"created_at\" is no time: \"" +
                                    created + "\".");
    invoice.createdAt = *createdAt;
    invoice.spareText = "";
    invoice.synced = false;
    return invoice;
}

std::vector<Items> FoodicsTransformService::convertItems(const std::vector<FoodicsProducts>& lines) const {
    const TransformSettings& s = shared_.settings();
    std::vector<Items> out;
    out.reserve(lines.size());
    for (const auto& line : lines) {
        const double unitPrice = line.unitPrice;
        Items item;
        item.id = line.id.value_or("");
        // The placeholder stands in only when the line has no product; a product without a name
        // gives an empty text.
        item.name = line.product ? line.product->name.value_or("") : "item name";
        item.description = line.product ? line.product->description.value_or("") : "item desc";
        item.quantity = line.quantity.value_or(0);
        item.taxCode = "";
        // Takes the tax out of a price that includes it: with rates of 10 and 5, a unit price of
        // 115 becomes 115 * 100 / 115 = 100.
        item.price = unitPrice * 100 / (s.vatRate + s.consumptionTaxRate + 100);
        item.taxes = shared_.compositeTaxes(item.price);
        item.taxAmount = sumOf(item.taxes);  // the tax on one unit
        item.discount = line.discountAmount;
        item.finalPrice = line.totalPrice;
        item.unitPrice = unitPrice;
        item.revenueCode = s.revenueCode;
        out.push_back(std::move(item));
    }
    // Works on the finished list, so it has to come after the loop.
    TransformService::addZeroConsumptionTax(out);
    return out;
}

}  // namespace tuvek::foodics
