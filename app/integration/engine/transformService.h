#pragma once

// What every connector's transform shares: the four values it is made with and
// the tax rules all of them apply. A connector's transform holds one of these
// and adds only its own field mapping.

#include "models/invoice.h"
#include "models/thirdPartyConfig.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvek {

struct TransformSettings {
    std::optional<std::string> revenueCode;  // defaultIntegrationRevenueCode; may be absent
    TaxBreakUpTypes taxBreakUpType = TaxBreakUpTypes::standard;
    double vatRate = 0.0;             // percent
    double consumptionTaxRate = 0.0;  // percent
};

// What a transform figured for an invoice's totals; the fields of Total that
// differ from one source to the next.
struct InvoiceTotals {
    double amountTaxExcluded = 0.0;
    double amountTaxIncluded = 0.0;
    std::vector<Taxes> taxes;
    double discount = 0.0;
    double taxAmount = 0.0;
};

// The settings of a run from the record: the break-up type by name (absent:
// standard) and the two rates of taxBreakUpPercentages (absent or empty: 0.0
// and 0.0). Throws std::invalid_argument for a name that is not a break-up
// type, and for a list with a single rate (which rate it is cannot be told).
TransformSettings transformSettingsOf(const ThirdPartyConfig& config);

class TransformService {
public:
    explicit TransformService(TransformSettings settings) : settings_(std::move(settings)) {}
    TransformService(std::optional<std::string> revenueCode, TaxBreakUpTypes type, double vatRate,
                     double consumptionTaxRate)
        : TransformService(TransformSettings{std::move(revenueCode), type, vatRate, consumptionTaxRate}) {}

    const TransformSettings& settings() const { return settings_; }
    bool isComposite() const { return settings_.taxBreakUpType == TaxBreakUpTypes::composite; }

    // Composite: "VAT" (vatRate / 100 × base) then "CONSUMPTIONTAX"
    // (consumptionTaxRate / 100 × base), each with its rate and no rate type.
    // Standard: none.
    std::vector<Taxes> compositeTaxes(double base) const;
    // The same two taxes without a rate, as the accounting systems' invoices
    // carry them. Standard: none.
    std::vector<Taxes> unratedCompositeTaxes(double base) const;

    // The configured revenue code when it is not empty, else `fallback`.
    std::optional<std::string> revenueCodeOr(std::optional<std::string> fallback) const;

    // Appends Taxes(0.0, "CONSUMPTIONTAX", taxRate 0.0) to every line that has
    // no tax coded exactly "CONSUMPTIONTAX". Call after all lines are made.
    static void addZeroConsumptionTax(std::vector<Items>& lines);

    // amount ÷ quantity, and 0.0 for a quantity of 0 (never NaN or infinite).
    static double perUnitShare(double amount, std::int64_t quantity);
    // The same for a quantity the source gives as a real.
    static double perRealUnitShare(double amount, double quantity);

    // The sum of the taxes' amounts.
    static double taxTotal(const std::vector<Taxes>& taxes);

    // For sources whose prices include both configured rates: a line sold at
    // `unitPrice` (tax included) priced at unitPrice × 100 / (vatRate +
    // consumptionTaxRate + 100), with compositeTaxes of that price, their sum
    // as the tax on one unit, and the configured revenue code.
    Items taxIncludedLine(double unitPrice) const;

    // How every transform ends an invoice: its total from `totals` with no
    // round-off, no spare text, not synced. The caller figures each value,
    // rounding included, in the order of its source's rules.
    static void setTotals(Invoice& invoice, InvoiceTotals totals);

    // The totals of such lines: net Σ price × quantity, gross Σ finalPrice,
    // discount Σ discount, compositeTaxes(net) and their sum, no round-off.
    void totalsOfTaxIncludedLines(Invoice& invoice) const;

private:
    TransformSettings settings_;
};

}  // namespace tuvek
