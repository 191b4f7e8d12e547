/*
 * Holds a receipt as read from the service, with its lines, payments and taxes as nested records.
 * The field tables declared at the end fill these structs, and the conversion to Invoice then
 * reads them. The declarations must stay visible wherever a record is read, so that the
 * specialised tables are the ones used.
 */
#pragma once

// The Loyverse receipts, one field table per record. Values the conversion
// never looks at and whose kind is open are not kept.

#include "text/isoTime.h"
#include "integration/engine/jsonFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::loyverse {

struct LoyverseTax {
    double moneyAmount = 0.0;
    std::string id;
    std::string type;
    std::string name;  // the tax code
    // Empty when the service gives no rate; the conversion then writes 0.
    std::optional<double> rate;
};

struct LineItem {
    std::string id;
    std::string itemId;
    std::string variantId;
    std::string itemName;
    std::string sku;
    std::int64_t quantity = 0;
    double price = 0.0;  // unit price with tax
    double grossTotalMoney = 0.0;
    double totalMoney = 0.0;
    double cost = 0.0;
    double costTotal = 0.0;
    // An empty list means a tax-exempt line.
    std::vector<LoyverseTax> lineTaxes;
    std::optional<double> totalDiscount;
};

struct Payment {
    std::string paymentTypeId;
    std::string name;
    std::string type;
    std::optional<double> moneyAmount;
    store::DateTime paidAt;
};

struct LoyverseReceipt {
    std::string receiptNumber;
    std::string receiptType;
    // Becomes the invoice's creation time; receiptDate is not used for that.
    store::DateTime createdAt;
    store::DateTime updatedAt;
    std::string source;
    store::DateTime receiptDate;
    std::optional<store::DateTime> cancelledAt;
    double totalMoney = 0.0;  // with tax
    // Not read by the conversion, which sums the single taxes instead.
    double totalTax = 0.0;
    double pointsEarned = 0.0;
    double pointsDeducted = 0.0;
    double pointsBalance = 0.0;
    // Kept as raw JSON, so an id that is not a text can still be written out as the customer's
    // name.
    std::optional<Json> customerId;
    double totalDiscount = 0.0;
    std::string employeeId;
    std::string storeId;
    std::string posDeviceId;
    std::vector<LoyverseTax> totalTaxes;
    std::optional<double> tip;
    double surcharge = 0.0;
    std::vector<LineItem> lineItems;
    std::vector<Payment> payments;
};

}  // namespace tuvek::loyverse

namespace tuvek {

template <>
const JsonFields<loyverse::LoyverseReceipt>& jsonFieldsOf<loyverse::LoyverseReceipt>();
template <>
const JsonFields<loyverse::LineItem>& jsonFieldsOf<loyverse::LineItem>();
template <>
const JsonFields<loyverse::Payment>& jsonFieldsOf<loyverse::Payment>();
template <>
const JsonFields<loyverse::LoyverseTax>& jsonFieldsOf<loyverse::LoyverseTax>();

}  // namespace tuvek
