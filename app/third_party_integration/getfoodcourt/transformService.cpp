/*
 * Turns meal orders into invoices. Each order is converted on its own: its meals become lines
 * first, and the totals are then added up from those lines. A meal's amount is taken as
 * tax-included, so the net price is worked back from the two configured rates.
 */
#include "third_party_integration/getfoodcourt/transformService.h"

namespace tuvek::getfoodcourt {

namespace {

double sumOf(const std::vector<Taxes>& taxes) {
    double sum = 0.0;
    for (const auto& t : taxes) sum += t.amount;
    return sum;
}

}  // namespace

std::vector<Invoice> GetFoodTransformService::toInvoiceData(const std::vector<MealOrders>& orders,
                                                            const store::DateTime& now) const {
    std::vector<Invoice> out;
    out.reserve(orders.size());
    for (const auto& order : orders) out.push_back(convert(order, now));
    return out;
}

Invoice GetFoodTransformService::convert(const MealOrders& order, const store::DateTime& now) const {
    Invoice invoice;
    invoice.invoiceNumber = order.invoiceNumber.value_or("");
    invoice.billedTo.name = "";
    invoice.billedTo.email = "";
    invoice.billedTo.phone = "";
    invoice.billedTo.address = "";
    invoice.items = convertItems(order.meals.value_or(std::vector<Meal>{}));

    double net = 0.0;
    double gross = 0.0;
    for (const auto& line : invoice.items) {
        // price is for one unit while finalPrice already covers the quantity, so only price is
        // multiplied. Two meals at 110 with rates adding up to 10 give net 200 and gross 220.
        net += line.price * static_cast<double>(line.quantity);
        gross += line.finalPrice;
    }
    invoice.total.amountTaxExcluded = net;
    invoice.total.amountTaxIncluded = gross;
    // Worked out from the net total, not added up from the lines: their taxes are for one unit and
    // would miss the quantity.
    invoice.total.taxes = shared_.compositeTaxes(net);
    invoice.total.discount = 0.0;
    invoice.total.roundOff = 0.0;
    invoice.total.taxAmount = sumOf(invoice.total.taxes);
    invoice.createdAt = now;
    invoice.spareText = "";
    invoice.synced = false;
    return invoice;
}

std::vector<Items> GetFoodTransformService::convertItems(const std::vector<Meal>& meals) const {
    const TransformSettings& s = shared_.settings();
    std::vector<Items> out;
    out.reserve(meals.size());
    for (const auto& meal : meals) {
        const double amount = meal.amount;
        Items item;
        item.id = meal.mealId.value_or("");
        item.name = meal.name.value_or("");
        item.description = item.name;
        item.quantity = meal.quantity;
        item.taxCode = "";
        // Takes the tax out of the amount: 110 with rates 5 and 5 gives 110 * 100 / 110 = 100.
        // With both rates zero the price is the amount itself.
        item.price = amount * 100 / (s.vatRate + s.consumptionTaxRate + 100);
        item.taxes = shared_.compositeTaxes(item.price);
        item.taxAmount = sumOf(item.taxes);  // the tax on one unit
        item.discount = 0.0;
        item.finalPrice = amount * static_cast<double>(meal.quantity);
        item.unitPrice = amount;
        item.revenueCode = s.revenueCode;
        out.push_back(std::move(item));
    }
    TransformService::addZeroConsumptionTax(out);
    return out;
}

}  // namespace tuvek::getfoodcourt
