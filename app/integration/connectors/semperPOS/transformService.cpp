/*
 * Turns the peer's invoice records into Invoice values, working from amounts that contain tax.
 * toInvoiceData hands each record to convert, which copies the buyer, has _convertSemperItems
 * build the lines, then derives the totals from AmountTaxIncluded. The totals are not summed from
 * the lines, so the two may differ. A missing required value throws and ends the whole list, not
 * just its invoice.
 */
#include "integration/connectors/semperPOS/transformService.h"

#include <stdexcept>

namespace tuvek::semper {

namespace {

// The peer's constants, in the order its figures are made.
double withoutTax(double gross) { return gross * 100 / 112.5; }
// Taken on the amount with tax: for 112.5 this gives 14.0625, while withoutTax gives 100.
double taxOf(double gross) { return gross * 0.125; }

// Declared noreturn because callers dereference the checked optional right after it.
[[noreturn]] void missing(const std::string& invoice, const char* what) {
    throw std::invalid_argument("Semper POS invoice " + invoice + ": " + what + " is missing.");
}

}  // namespace

std::vector<Invoice> SemperTransformService::toInvoiceData(const std::vector<SemperPosInvoice>& list) const {
    std::vector<Invoice> out;
    out.reserve(list.size());
    for (const auto& source : list) out.push_back(convert(source));
    return out;
}

Invoice SemperTransformService::convert(const SemperPosInvoice& source) const {
    Invoice invoice;
    // An absent number stays empty on the invoice; the label below stands in for it in error texts
    // only.
    if (source.invoiceNumber) invoice.invoiceNumber = std::to_string(*source.invoiceNumber);
    const std::string label = invoice.invoiceNumber.value_or("without a number");

    if (source.billedTo) {
        invoice.billedTo.name = source.billedTo->name;
        invoice.billedTo.email = source.billedTo->email;
        invoice.billedTo.phone = source.billedTo->phone;
        invoice.billedTo.address = source.billedTo->address;
    }
    // Lines come before the totals, so a line without a quantity is reported ahead of a missing
    // AmountTaxIncluded or CreatedAt.
    invoice.items = _convertSemperItems(source.items.value_or(std::vector<Items>{}), label);

    if (!source.amountTaxIncluded) missing(label, "AmountTaxIncluded");
    const double gross = *source.amountTaxIncluded;
    // Net and tax are both computed from the gross; the record's own AmountTaxExcluded and
    // TaxAmount are not consulted.
    const double net = withoutTax(gross);
    TransformService::setTotals(invoice, {.amountTaxExcluded = net,
                                          .amountTaxIncluded = gross,
                                          .taxes = shared_.compositeTaxes(net),
                                          .discount = source.discount.value_or(0.0),
                                          .taxAmount = taxOf(gross)});

    if (!source.createdAt) missing(label, "CreatedAt");
    invoice.createdAt = *source.createdAt;
    return invoice;
}

std::vector<tuvek::Items> SemperTransformService::_convertSemperItems(const std::vector<Items>& lines,
                                                                       const std::string& invoice) const {
    std::vector<tuvek::Items> out;
    out.reserve(lines.size());
    // Counts nameless lines, not positions: a named line followed by two without names gives "Item
    // 1" and "Item 2". An empty name counts as a name.
    int unnamed = 1;
    for (const auto& line : lines) {
        tuvek::Items item;
        item.id = line.id.value_or("");
        if (line.name) {
            item.name = *line.name;
        } else {
            item.name = "Item " + std::to_string(unnamed++);
        }
        item.description = line.description.value_or("");
        if (!line.quantity) missing(invoice, "the Quantity of a line");
        if (!line.unitPrice) missing(invoice, "the UnitPrice of a line");
        item.quantity = *line.quantity;
        const double unitPrice = *line.unitPrice;
        // The line's tax comes from Price, so a line without Price gets tax 0, while its other
        // amounts come from UnitPrice.
        const double price = line.price.value_or(0.0);
        item.taxCode = "";
        item.price = withoutTax(unitPrice);
        item.taxAmount = taxOf(price);
        item.discount = 0.0;
        item.finalPrice = unitPrice * static_cast<double>(item.quantity);
        item.unitPrice = unitPrice;
        // Composite taxes are those of one unit without tax, not of the whole line.
        item.taxes = shared_.compositeTaxes(withoutTax(unitPrice));
        item.revenueCode = shared_.revenueCodeOr(line.id).value_or("");
        out.push_back(std::move(item));
    }
    TransformService::addZeroConsumptionTax(out);
    return out;
}

}  // namespace tuvek::semper
