#pragma once

// Replies of the Foodics, GetFoodCourt and Loyverse fake sources, as JSON a
// test can change before it is served.

#include "models/invoice.h"
#include "models/jsonReader.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::testing {

// An order with one line: "unit_price" 112.5, "quantity" 2, "total_price" 225.0.
Json foodicsOrder(std::optional<std::int64_t> checkNumber);
Json foodicsPage(std::vector<Json> orders, std::int64_t currentPage = 1, std::int64_t lastPage = 1);

// An order with one meal: "amount" 107.5, "quantity" 2.
Json mealOrder(std::optional<std::string> invoiceNumber);
Json getFoodPage(std::vector<Json> orders, std::int64_t total, std::int64_t size = 10);

// A receipt of "total_money" 230.0 with one line: "price" 115.0, "quantity" 2,
// "total_money" 230.0, one tax "VAT" of 20.0 with id "T1".
Json loyverseReceipt(const std::string& number);
Json loyverseReply(std::vector<Json> receipts);

QByteArray text(const Json& json);

// A source whose prices include both rates, converted with revenue code
// "R100": one line of 2 units at 100 net each, `vat` and `consumption`
// percent composite taxes on it, no discount.
void expectTaxIncludedLineOfTwo(const Invoice& invoice, double vat, double consumption);

}  // namespace tuvek::testing
