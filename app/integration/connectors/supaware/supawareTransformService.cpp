/*
 * Builds invoices from receipts whose lines have already been filled in. convert adds up the
 * lines, splits the contained tax off the sum and derives the composite taxes from the rest.
 * _convertsupawareItems repeats the split for each line and takes its taxes per unit, so line
 * taxes are not shares of the invoice's. All amounts stay unrounded doubles here.
 */
#include "integration/connectors/supaware/supawareTransformService.h"

#include "text/numberText.h"

#include <QDebug>

namespace tuvek::supaware {

namespace {

// Offered as the fallback for every line, whatever its product code.
constexpr const char* kFallbackRevenueCode = "4010041";

// The tax inside an amount that already includes it: 225 gives 12.5 * 225 / 112.5 = 25, leaving
// 200 net.
double containedTax(double gross) { return 12.5 * gross / 112.5; }

}  // namespace

std::vector<Invoice> SupawareTransformSerivce::toInvoiceData(const std::vector<SupawareModel>& receipts,
                                                            store::DateTime now) const {
    std::vector<Invoice> out;
    out.reserve(receipts.size());
    for (const auto& receipt : receipts) out.push_back(convert(receipt, now));
    return out;
}

std::vector<Taxes> SupawareTransformSerivce::taxesOf(double net) const {
    // Any other tax type gets an empty list; the tax amount itself is still set by the callers.
    if (!shared_.isComposite()) return {};
    const auto& s = shared_.settings();
    // Multiplied first, then divided: the order decides the last digit
    // (5 * 0.1 / 100 is 0.005, 5 / 100 * 0.1 is 0.005000000000000001).
    return {Taxes(net * s.vatRate / 100, "VAT", s.vatRate),
            Taxes(net * s.consumptionTaxRate / 100, "CONSUMPTIONTAX", s.consumptionTaxRate)};
}

Invoice SupawareTransformSerivce::convert(const SupawareModel& receipt, store::DateTime now) const {
    Invoice invoice;
    invoice.invoiceNumber = receipt.refNo;
    invoice.billedTo.name = "";
    invoice.billedTo.email = "";
    invoice.billedTo.phone = "";
    invoice.billedTo.address = "";

    // A receipt without lines keeps these zeros and becomes an invoice of zero amounts.
    double total = 0.0;
    std::int64_t discount = 0;
    for (const auto& line : receipt.lines) {
        total += line.unitprice * static_cast<double>(line.qty);
        // Discounts are summed beside the total and not subtracted from it, so the tax is taken on
        // the undiscounted amount.
        discount += line.discount;
    }
    const double tax = containedTax(total);
    const double net = total - tax;
    const std::vector<Taxes> taxes = taxesOf(net);
    const auto& s = shared_.settings();
    // Computed from the rates rather than read from `taxes`, so the log shows both figures even
    // when that list is empty.
    qDebug().noquote() << QString::fromStdString("\tTotal amount taxt excluded: " + doubleText(net) +
                                                 "\n\tVAT total: " + doubleText(net * s.vatRate / 100) +
                                                 "\n\tCONS total: " + doubleText(net * s.consumptionTaxRate / 100) +
                                                 "\n");

    TransformService::setTotals(invoice, {.amountTaxExcluded = net,
                                          .amountTaxIncluded = total,
                                          .taxes = taxes,
                                          .discount = static_cast<double>(discount),
                                          .taxAmount = tax});
    // `now` is passed in by the caller, so a list converted in one call shares one fallback time.
    invoice.createdAt = receipt.postDate.value_or(now);
    invoice.items = _convertsupawareItems(receipt.lines);
    return invoice;
}

std::vector<Items> SupawareTransformSerivce::_convertsupawareItems(const std::vector<SupawareItem>& lines) const {
    std::vector<Items> out;
    out.reserve(lines.size());
    int unnamed = 1;
    for (const auto& line : lines) {
        // Two units at 112.5 make a gross of 225 with 25 tax; perUnitShare spreads that tax over
        // the units to reach the net unit price.
        const double gross = line.unitprice * static_cast<double>(line.qty);
        const double tax = containedTax(gross);
        // A quantity of 0 has no tax to share out: the unit keeps its price.
        const double netUnit = line.unitprice - TransformService::perUnitShare(tax, line.qty);
        Items item;
        item.id = line.serialNo;
        // The product code serves as the name. The counter moves on for lines without one only, so
        // the generated numbers have no gaps.
        item.name = line.prcode ? *line.prcode : "Item " + std::to_string(unnamed++);
        item.description = line.itemDesc.value_or("");
        item.quantity = line.qty;
        item.taxCode = "";
        item.price = netUnit;
        item.taxAmount = tax;
        item.discount = static_cast<double>(line.discount);
        item.finalPrice = gross;
        item.unitPrice = line.unitprice;
        // Based on the net price of one unit, whereas taxAmount above covers the whole line.
        item.taxes = taxesOf(netUnit);
        item.revenueCode = shared_.revenueCodeOr(std::string(kFallbackRevenueCode));
        out.push_back(std::move(item));
    }
    TransformService::addZeroConsumptionTax(out);
    return out;
}

}  // namespace tuvek::supaware
