/*
 * Builds one invoice per order: the lines are converted first, then the shared service sets the
 * totals on the invoice that holds them. The service also holds the tax settings and starts each
 * line from its tax-included unit price.
 */
#include "integration/connectors/getfoodcourt/transformService.h"

namespace tuvek::getfoodcourt {

std::vector<Invoice> GetFoodTransformService::toInvoiceData(const std::vector<MealOrders>& orders,
                                                            const store::DateTime& now) const {
    std::vector<Invoice> out;
    out.reserve(orders.size());
    for (const auto& order : orders) out.push_back(convert(order, now));
    return out;
}

// An order without meals gives an invoice with no lines, and one without a number gets "". The
// items must be in place before the totals call, which is handed nothing but the invoice.
Invoice GetFoodTransformService::convert(const MealOrders& order, const store::DateTime& now) const {
    Invoice invoice;
    invoice.invoiceNumber = order.invoiceNumber.value_or("");
    invoice.billedTo.name = "";
    invoice.billedTo.email = "";
    invoice.billedTo.phone = "";
    invoice.billedTo.address = "";
    invoice.items = convertItems(order.meals.value_or(std::vector<Meal>{}));
    shared_.totalsOfTaxIncludedLines(invoice);  // the lines carry no discount
    invoice.createdAt = now;
    return invoice;
}

std::vector<Items> GetFoodTransformService::convertItems(const std::vector<Meal>& meals) const {
    std::vector<Items> out;
    out.reserve(meals.size());
    for (const auto& meal : meals) {
        Items item = shared_.taxIncludedLine(meal.amount);
        item.id = meal.mealId.value_or("");
        item.name = meal.name.value_or("");
        item.description = item.name;
        item.quantity = meal.quantity;
        item.discount = 0.0;
        // Stays with tax, as the amount does: 12.50 times 3 gives 37.50.
        item.finalPrice = meal.amount * static_cast<double>(meal.quantity);
        out.push_back(std::move(item));
    }
    TransformService::addZeroConsumptionTax(out);
    return out;
}

}  // namespace tuvek::getfoodcourt
