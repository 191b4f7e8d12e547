/*
 * Turns a connector's configuration into checked settings and applies the shared tax arithmetic to
 * invoice lines and totals. transformSettingsOf runs first, and its result stays fixed inside the
 * service. For tax-included sources, taxIncludedLine works back from a gross price to a net one,
 * and totalsOfTaxIncludedLines later sums the finished lines and hands the figures to setTotals.
 * Whether any break-up taxes appear hangs on the composite type, which both tax builders test
 * first.
 */
#include "integration/engine/transformService.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tuvek {

TransformSettings transformSettingsOf(const ThirdPartyConfig& config) {
    TransformSettings out;
    out.revenueCode = config.defaultIntegrationRevenueCode;
    if (config.taxBreakUpType) {
        auto type = taxBreakUpTypeByName(*config.taxBreakUpType);
        if (!type) throw std::invalid_argument("Unknown tax break-up type \"" + *config.taxBreakUpType + "\".");
        out.taxBreakUpType = *type;
    }
    // An absent or empty list leaves both rates at 0.0, so a composite type still yields two
    // taxes, each of amount 0. Order matters: the first rate is VAT, the second consumption tax,
    // and further entries are ignored.
    if (config.taxBreakUpPercentages && !config.taxBreakUpPercentages->empty()) {
        const auto& rates = *config.taxBreakUpPercentages;
        if (rates.size() < 2) throw std::invalid_argument("The tax break-up needs two rates, VAT and consumption tax.");
        out.vatRate = rates[0];
        out.consumptionTaxRate = rates[1];
    }
    return out;
}

std::vector<Taxes> TransformService::compositeTaxes(double base) const {
    if (!isComposite()) return {};
    // The order of the operations is part of the result: (rate / 100) × base.
    return {Taxes(settings_.vatRate / 100 * base, "VAT", settings_.vatRate),
            Taxes(settings_.consumptionTaxRate / 100 * base, "CONSUMPTIONTAX", settings_.consumptionTaxRate)};
}

std::vector<Taxes> TransformService::unratedCompositeTaxes(double base) const {
    if (!isComposite()) return {};
    return {Taxes(settings_.vatRate / 100 * base, "VAT", std::nullopt),
            Taxes(settings_.consumptionTaxRate / 100 * base, "CONSUMPTIONTAX", std::nullopt)};
}

std::optional<std::string> TransformService::revenueCodeOr(std::optional<std::string> fallback) const {
    if (settings_.revenueCode && !settings_.revenueCode->empty()) return settings_.revenueCode;
    return fallback;
}

void TransformService::addZeroConsumptionTax(std::vector<Items>& lines) {
    for (auto& line : lines) {
        // The match is case-sensitive. A line that already has the tax is left alone, so a second
        // call adds nothing.
        const bool has = std::any_of(line.taxes.begin(), line.taxes.end(),
                                     [](const Taxes& t) { return t.taxCode == "CONSUMPTIONTAX"; });
        if (!has) line.taxes.emplace_back(0.0, "CONSUMPTIONTAX", 0.0);
    }
}

double TransformService::perUnitShare(double amount, std::int64_t quantity) {
    if (quantity == 0) return 0.0;
    return amount / static_cast<double>(quantity);
}

double TransformService::perRealUnitShare(double amount, double quantity) {
    if (quantity == 0.0) return 0.0;
    return amount / quantity;
}

double TransformService::taxTotal(const std::vector<Taxes>& taxes) {
    double sum = 0.0;
    for (const auto& t : taxes) sum += t.amount;
    return sum;
}

Items TransformService::taxIncludedLine(double unitPrice) const {
    Items item;
    item.taxCode = "";
    // With rates 13 and 5, a unit price of 118 gives 118 × 100 / 118 = 100, then taxes of 13 and 5
    // and a taxAmount of 18. Quantity, finalPrice and discount are not set here; the caller fills
    // them before totalsOfTaxIncludedLines reads them.
    item.price = unitPrice * 100 / (settings_.vatRate + settings_.consumptionTaxRate + 100);
    item.taxes = compositeTaxes(item.price);
    item.taxAmount = taxTotal(item.taxes);  // the tax on one unit
    item.unitPrice = unitPrice;
    item.revenueCode = settings_.revenueCode;
    return item;
}

void TransformService::setTotals(Invoice& invoice, InvoiceTotals totals) {
    invoice.total.amountTaxExcluded = totals.amountTaxExcluded;
    invoice.total.amountTaxIncluded = totals.amountTaxIncluded;
    invoice.total.taxes = std::move(totals.taxes);
    invoice.total.discount = totals.discount;
    invoice.total.roundOff = 0.0;
    invoice.total.taxAmount = totals.taxAmount;
    invoice.spareText = "";
    invoice.synced = false;
}

void TransformService::totalsOfTaxIncludedLines(Invoice& invoice) const {
    double net = 0.0;
    double gross = 0.0;
    double discount = 0.0;
    for (const auto& line : invoice.items) {
        // The price is for one unit, so it is multiplied by the quantity; finalPrice and discount
        // are added as they stand, as amounts for the whole line.
        net += line.price * static_cast<double>(line.quantity);
        gross += line.finalPrice;
        discount += line.discount;
    }
    // Taxes come from the summed net, not from adding up the lines' taxes: a net of 250 at 13 and
    // 5 gives 32.5 and 12.5, so 45. That sum must be taken before the list is moved away below.
    std::vector<Taxes> taxes = compositeTaxes(net);
    const double taxAmount = taxTotal(taxes);
    setTotals(invoice, {.amountTaxExcluded = net,
                        .amountTaxIncluded = gross,
                        .taxes = std::move(taxes),
                        .discount = discount,
                        .taxAmount = taxAmount});
}

}  // namespace tuvek
