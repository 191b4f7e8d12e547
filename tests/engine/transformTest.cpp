/*
 * Pins the tax and settings rules that TransformService offers to the connectors: the composite
 * split with and without rates, the zero consumption tax added to lines, the revenue code fallback
 * and the share per unit. The last test covers the step before these, where transformSettingsOf
 * turns a stored configuration into the rates and type a service is built from, or throws. Amounts
 * are compared exactly, so the order of the arithmetic matters.
 */
#include "integration/engine/transformService.h"
#include "support/connectors/taxesAre.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tuvek::testing {
namespace {

// Reduces taxes to code and amount, in their order, so that a comparison leaves the rates out.
std::vector<std::pair<std::string, double>> codes(const std::vector<Taxes>& taxes) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& t : taxes) out.emplace_back(t.taxCode, t.amount);
    return out;
}

TEST(TransformRules, CompositeSplit) {
    const TransformService composite(std::nullopt, TaxBreakUpTypes::composite, 7.5, 5.0);
    auto taxes = composite.compositeTaxes(100.0);
    ASSERT_THAT(taxes, taxesAre({{"VAT", 7.5, 7.5}, {"CONSUMPTIONTAX", 5.0, 5.0}}));
    EXPECT_FALSE(taxes[0].taxRateType);
    // (rate / 100) × base, to the last bit.
    EXPECT_EQ(composite.compositeTaxes(33.33)[0].amount, 2.4997499999999997);
    // 0.1 × 5 / 100 would give 0.005; the longer value appears only when the rate is divided by
    // 100 first.
    EXPECT_EQ(TransformService(std::nullopt, TaxBreakUpTypes::composite, 5.0, 5.0).compositeTaxes(0.1)[1].amount,
              0.005000000000000001);
    EXPECT_TRUE(TransformService(std::nullopt, TaxBreakUpTypes::standard, 7.5, 5.0).compositeTaxes(100.0).empty());
}

// The accounting systems' form: the same amounts, no rate.
TEST(TransformRules, UnratedCompositeSplit) {
    const TransformService composite(std::nullopt, TaxBreakUpTypes::composite, 7.5, 5.0);
    const auto rated = composite.compositeTaxes(33.33);
    const auto unrated = composite.unratedCompositeTaxes(33.33);
    ASSERT_EQ(unrated.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(unrated[i].taxCode, rated[i].taxCode);
        EXPECT_EQ(unrated[i].amount, rated[i].amount);
        EXPECT_FALSE(unrated[i].taxRate);
        EXPECT_FALSE(unrated[i].taxRateType);
    }
    EXPECT_TRUE(TransformService(std::nullopt, TaxBreakUpTypes::standard, 7.5, 5.0).unratedCompositeTaxes(100.0).empty());
}

TEST(TransformRules, ZeroConsumptionTaxOnEveryLineWithoutOne) {
    // The four lines are: another tax only, a consumption tax already there, the same code in
    // lower case, and no taxes. Codes are matched by case, so the third line gets a zero entry
    // beside its own, while the second keeps its 3.0 and gets nothing.
    std::vector<Items> lines(4);
    lines[0].taxes = {Taxes(7.5, "VAT", 7.5)};
    lines[1].taxes = {Taxes(3.0, "CONSUMPTIONTAX", 5.0)};
    lines[2].taxes = {Taxes(1.0, "consumptiontax")};
    TransformService::addZeroConsumptionTax(lines);
    using P = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(codes(lines[0].taxes), (P{{"VAT", 7.5}, {"CONSUMPTIONTAX", 0.0}}));
    EXPECT_EQ(codes(lines[1].taxes), (P{{"CONSUMPTIONTAX", 3.0}}));
    EXPECT_EQ(codes(lines[2].taxes), (P{{"consumptiontax", 1.0}, {"CONSUMPTIONTAX", 0.0}}));
    EXPECT_EQ(codes(lines[3].taxes), (P{{"CONSUMPTIONTAX", 0.0}}));
    EXPECT_EQ(lines[3].taxes[0].taxRate, 0.0);
    EXPECT_FALSE(lines[3].taxes[0].taxRateType);
}

TEST(TransformRules, RevenueCodeAndPerUnitShare) {
    const std::optional<std::string> fallback = "SKU1";
    EXPECT_EQ(TransformService("RC9", TaxBreakUpTypes::standard, 0, 0).revenueCodeOr(fallback), "RC9");
    // An empty configured code counts as not set and gives way to the fallback.
    EXPECT_EQ(TransformService("", TaxBreakUpTypes::standard, 0, 0).revenueCodeOr(fallback), "SKU1");
    EXPECT_EQ(TransformService(std::nullopt, TaxBreakUpTypes::standard, 0, 0).revenueCodeOr(std::nullopt), std::nullopt);

    EXPECT_EQ(TransformService::perUnitShare(10.0, 4), 2.5);
    // Quantity 0 gives 0 instead of infinity, whatever the sign of the amount.
    EXPECT_EQ(TransformService::perUnitShare(10.0, 0), 0.0);
    EXPECT_EQ(TransformService::perUnitShare(-3.0, 0), 0.0);
}

TEST(TransformRules, SettingsOfARun) {
    struct Case {
        const char* name;
        std::optional<std::string> type;
        std::optional<std::vector<double>> rates;
        std::optional<TransformSettings> expected;  // nullopt: the run cannot start
    };
    // Rates come as a pair, VAT first. A missing or empty list means 0 for both, but a single rate
    // is refused, because the other one would be unknown. A missing type means standard; an
    // unknown one stops the run.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt, TransformSettings{{}, TaxBreakUpTypes::standard, 0.0, 0.0}},
        {"empty", "composite", std::vector<double>{}, TransformSettings{{}, TaxBreakUpTypes::composite, 0.0, 0.0}},
        {"two", "composite", std::vector<double>{7.5, 5.0},
         TransformSettings{{}, TaxBreakUpTypes::composite, 7.5, 5.0}},
        {"one rate", "composite", std::vector<double>{7.5}, std::nullopt},
        {"unknown type", "mixed", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThirdPartyConfig config;
        config.taxBreakUpType = c.type;
        config.taxBreakUpPercentages = c.rates;
        config.defaultIntegrationRevenueCode = "RC";
        if (!c.expected) {
            EXPECT_THROW(transformSettingsOf(config), std::invalid_argument);
            continue;
        }
        const TransformSettings s = transformSettingsOf(config);
        // The configured code is the same in all cases, so it is checked here and not through the
        // expected settings, which leave it empty.
        EXPECT_EQ(s.revenueCode, "RC");
        EXPECT_EQ(s.taxBreakUpType, c.expected->taxBreakUpType);
        EXPECT_EQ(s.vatRate, c.expected->vatRate);
        EXPECT_EQ(s.consumptionTaxRate, c.expected->consumptionTaxRate);
    }
}

}  // namespace
}  // namespace tuvek::testing
