/*
 * Turns receipts into invoices, working from amounts that include tax. Taxes come from one of two
 * sources, for the receipt and its lines alike: under the composite type the shared service works
 * them out from the amount, otherwise those the receipt lists are copied. The tax-free amounts are
 * then found by subtraction.
 */
#include "integration/connectors/loyverse/transformService.h"

namespace tuvek::loyverse {

namespace {

// A tax without a rate gets 0.0; its amount is still kept, so the sums stay right.
Taxes toTaxes(const LoyverseTax& tax) { return Taxes(tax.moneyAmount, tax.name, tax.rate.value_or(0.0)); }

std::vector<Taxes> toTaxes(const std::vector<LoyverseTax>& taxes) {
    std::vector<Taxes> out;
    out.reserve(taxes.size());
    for (const auto& t : taxes) out.push_back(toTaxes(t));
    return out;
}

// A missing id gives the text "null". A text id is used without quotes, and anything else as its
// JSON, so the number 42 gives "42".
std::string customerName(const std::optional<Json>& id) {
    if (!id) return "null";
    return id->is_string() ? id->get<std::string>() : id->dump();
}

}  // namespace

std::vector<Invoice> LoyverseTransformService::toInvoiceData(const std::vector<LoyverseReceipt>& receipts) const {
    std::vector<Invoice> out;
    out.reserve(receipts.size());
    for (const auto& receipt : receipts) out.push_back(convert(receipt));
    return out;
}

Invoice LoyverseTransformService::convert(const LoyverseReceipt& receipt) const {
    Invoice invoice;
    invoice.invoiceNumber = receipt.receiptNumber;
    invoice.billedTo.name = customerName(receipt.customerId);
    invoice.billedTo.email = "";
    invoice.billedTo.phone = "";
    invoice.billedTo.address = "";
    invoice.items = convertItems(receipt.lineItems);

    const std::vector<Taxes> taxes =
        shared_.isComposite() ? shared_.compositeTaxes(receipt.totalMoney) : toTaxes(receipt.totalTaxes);
    // The tax-free total is what is left after this sum: 118 with taxes of 10 and 8 gives 100. The
    // receipt's total is used, not the sum of its lines.
    const double taxSum = TransformService::taxTotal(taxes);
    TransformService::setTotals(invoice, {.amountTaxExcluded = receipt.totalMoney - taxSum,
                                          .amountTaxIncluded = receipt.totalMoney,
                                          .taxes = taxes,
                                          .discount = receipt.totalDiscount,
                                          .taxAmount = taxSum});
    invoice.createdAt = receipt.createdAt;
    return invoice;
}

std::vector<Items> LoyverseTransformService::convertItems(const std::vector<LineItem>& lines) const {
    std::vector<Items> out;
    out.reserve(lines.size());
    for (const auto& line : lines) {
        const std::vector<Taxes> taxes =
            shared_.isComposite() ? shared_.compositeTaxes(line.totalMoney) : toTaxes(line.lineTaxes);
        Items item;
        item.id = line.itemId;
        item.name = line.itemName;
        item.description = line.itemName;
        item.quantity = line.quantity;
        item.taxCode = "";
        // The line's tax is spread over its quantity before it leaves the unit price: a price of
        // 59, quantity 2 and tax 18 give 59 - 9 = 50.
        item.price = line.price - TransformService::perUnitShare(TransformService::taxTotal(taxes), line.quantity);
        // A line without taxes is tax-exempt, not unreadable.
        item.taxAmount = line.lineTaxes.empty() ? 0.0 : line.lineTaxes.front().moneyAmount;
        item.discount = line.totalDiscount.value_or(0.0);
        item.finalPrice = line.totalMoney;
        item.unitPrice = line.price;
        item.taxes = taxes;
        // The first tax's id is handed over as the code to fall back on, or "" for a line without
        // taxes.
        item.revenueCode = shared_.revenueCodeOr(line.lineTaxes.empty() ? "" : line.lineTaxes.front().id);
        out.push_back(std::move(item));
    }
    // Runs once on the finished list, after the prices are set, so it cannot change the tax taken
    // out of them above.
    TransformService::addZeroConsumptionTax(out);
    return out;
}

}  // namespace tuvek::loyverse
