#pragma once

// One check for a list of taxes that a transform gives an invoice or a line:
//
//   ASSERT_THAT(inv.total.taxes, taxesAre({{"VAT", 7.5, 7.5}, {"CONSUMPTIONTAX", 5.0, 5.0}}));
//
// The list must hold exactly these taxes in this order. Code and amount are
// compared on every tax, the rate only where the expectation names one (a
// named rate must be present and equal). Header only: it needs gmock, which
// every test target links.

#include "models/invoice.h"

#include <gmock/gmock.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tuvek {

// Failure messages show a tax as {code, amount, rate}.
inline void PrintTo(const Taxes& tax, std::ostream* os) {
    *os << "{\"" << tax.taxCode << "\", " << tax.amount << ", ";
    if (tax.taxRate)
        *os << *tax.taxRate;
    else
        *os << "no rate";
    *os << "}";
}

namespace testing {

struct ExpectedTax {
    ExpectedTax(std::string code, double amount, std::optional<double> rate = std::nullopt)
        : code(std::move(code)), amount(amount), rate(rate) {}
    std::string code;
    double amount;
    std::optional<double> rate;  // compared only when given
};

// How amounts are compared: bit for bit, or as EXPECT_DOUBLE_EQ does (within
// 4 units in the last place), for figures a source sums in its own order.
enum class Amounts { exact, withinFourUlps };

inline ::testing::Matcher<const std::vector<Taxes>&> taxesAre(const std::vector<ExpectedTax>& expected,
                                                                Amounts amounts = Amounts::exact) {
    using ::testing::AllOf;
    using ::testing::Eq;
    using ::testing::Field;
    using ::testing::Matcher;
    std::vector<Matcher<const Taxes&>> each;
    each.reserve(expected.size());
    for (const ExpectedTax& e : expected) {
        const Matcher<double> amount =
            amounts == Amounts::exact ? Matcher<double>(Eq(e.amount)) : Matcher<double>(::testing::DoubleEq(e.amount));
        const Matcher<const Taxes&> codeAndAmount =
            AllOf(Field("taxCode", &Taxes::taxCode, Eq(e.code)), Field("amount", &Taxes::amount, amount));
        if (e.rate)
            each.push_back(AllOf(codeAndAmount, Field("taxRate", &Taxes::taxRate, ::testing::Optional(Eq(*e.rate)))));
        else
            each.push_back(codeAndAmount);
    }
    return ::testing::ElementsAreArray(each);
}

}  // namespace testing
}  // namespace tuvek
