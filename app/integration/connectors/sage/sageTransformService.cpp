/*
 * Builds one queue invoice from each Sage sales order. convert checks the order's amounts, has
 * _convertSageItems turn the lines into items, and then sets the totals through the shared
 * TransformService. An exception raised for a single line passes through all of them, so the
 * caller gets no partial list.
 */
#include "integration/connectors/sage/sageTransformService.h"

#include <stdexcept>

namespace tuvek::sage {

std::vector<Invoice> SageTransformService::toInvoiceData(const std::vector<SageAccountingInvoice>& list) const {
    std::vector<Invoice> out;
    out.reserve(list.size());
    for (const auto& source : list) out.push_back(convert(source));
    return out;
}

Invoice SageTransformService::convert(const SageAccountingInvoice& source) const {
    if (!source.total || !source.tax)
        throw std::invalid_argument("Sage sales order " + source.documentNumber.value_or("null") +
                                    ": \"Total\" or \"Tax\" is missing.");
    // Derived from the order's own totals: 115.0 with a tax of 15.0 gives 100.0.
    const double taxExcluded = *source.total - *source.tax;
    Invoice invoice;
    invoice.invoiceNumber = source.documentNumber;
    invoice.billedTo.name = source.customerName;
    invoice.billedTo.email = "";
    invoice.billedTo.phone = "";
    invoice.billedTo.address = "";
    invoice.items = _convertSageItems(source.lines, taxExcluded);
    TransformService::setTotals(invoice, {.amountTaxExcluded = taxExcluded,
                                          .amountTaxIncluded = *source.total,
                                          .taxes = shared_.compositeTaxes(taxExcluded),
                                          .discount = source.discount,
                                          .taxAmount = *source.tax});
    invoice.createdAt = source.created;
    return invoice;
}

std::vector<Items> SageTransformService::_convertSageItems(const std::vector<Lines>& lines, double taxExcluded) const {
    std::vector<Items> out;
    int n = 1;
    for (const auto& line : lines) {
        // These three checks guard the dereferences below; an empty optional must not be read.
        if (!line.description) throw std::invalid_argument("A Sage line has no \"Description\".");
        if (!line.tax) throw std::invalid_argument("A Sage line has no \"Tax\".");
        if (!line.taxTypeId) throw std::invalid_argument("A Sage line has no \"TaxTypeId\".");
        Items item;
        item.id = line.id ? std::to_string(*line.id) : "null";
        // The number restarts at 1 for each order, so items are named "Item 1", "Item 2" in line
        // order.
        item.name = "Item " + std::to_string(n++);
        item.description = *line.description;
        item.quantity = line.quantity;
        item.taxCode = "";
        item.price = line.unitCost - TransformService::perUnitShare(*line.tax, line.quantity);
        item.taxAmount = *line.tax;
        item.discount = line.discount;
        // A unit cost of 23.0 and a quantity of 2 give 46.0.
        item.finalPrice = line.unitCost * static_cast<double>(line.quantity);
        item.unitPrice = line.unitCost;
        item.taxes = shared_.compositeTaxes(taxExcluded);
        item.revenueCode = _getRevenueCode(*line.taxTypeId);
        out.push_back(std::move(item));
    }
    // Runs after the loop because it takes the finished list of items.
    TransformService::addZeroConsumptionTax(out);
    return out;
}

std::optional<std::string> SageTransformService::_getRevenueCode(std::int64_t taxTypeId) const {
    // The fallback text is built first, 7 giving "7", and is handed over for revenueCodeOr to use.
    return shared_.revenueCodeOr(taxTypeId == 0 ? std::string() : std::to_string(taxTypeId));
}

}  // namespace tuvek::sage
