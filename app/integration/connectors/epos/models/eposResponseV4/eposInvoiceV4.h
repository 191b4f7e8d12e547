#pragma once

// One ePOS (API v4) transaction and its parts, one field table per record.
// Every key may be missing or null (absent) unless noted; a value of another
// kind makes the transaction unreadable. Reals take only numbers written with
// a fraction or exponent, integers only numbers written without.

#include "text/isoTime.h"
#include "integration/engine/jsonFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::epos {

using OptInt = std::optional<std::int64_t>;
using OptReal = std::optional<double>;
using OptText = std::optional<std::string>;
using OptFlag = std::optional<bool>;

struct Table {
    OptInt tableId, covers, seats;
};

// A transaction tax.
struct Tax {
    OptInt taxRateId;
    OptText name;
    OptReal rate;
    OptReal amount;
    OptInt transactionId;
};

// A line tax: a Tax whose last key is "TransactionItemId".
struct ItemTax {
    OptInt taxRateId;
    OptText name;
    OptReal rate;
    OptReal amount;
    OptInt transactionItemId;
};

struct TransactionDetail {
    OptText name, value;
    OptFlag showOnTill, printOnOrder, printOnReceipt;
};

struct Other {
    OptInt itemTypeId;
    OptText itemType;
    OptReal amount;
};

struct Tender {
    OptInt tenderTypeId;
    OptReal amount, changeGiven;
    OptFlag isCashback;
};

// Its prices are integers, unlike a TransactionItem's.
struct MiscProductItem {
    OptInt id, transactionId;
    OptText name;
    OptInt unitPrice, unitPriceExcTax;
    OptFlag printOnOrder;
    OptInt refundReasonId, taxAmount, taxGroupId;
    std::optional<std::vector<Tax>> taxes;
    OptInt quantity;
};

struct ContainerFees {
    OptInt containerFeeId;
    OptText name;
    OptInt rate, amount, amountIncTax;
};

struct MeasurementDetails {
    OptInt transactionItemId, measurementSchemeItemId, unitPrice, unitPriceExcTax, unitPriceFactor;
    OptText measurementUnit;
    OptInt unitVolume, costPriceMeasurementSchemeItemId, costPrice, costPriceFactor;
    OptText costPriceMeasurementUnit;
    OptInt costPriceUnitVolume, quantity;
};

// No fields; each element must still be an object.
struct MultipleChoiceItem {};

struct TransactionItem {
    OptInt id, transactionId, productId;
    OptReal unitPrice, unitPriceExcTax, costPrice;
    OptInt taxGroupId;
    OptReal taxAmount;
    OptInt quantity;
    OptReal discountAmount;
    OptInt discountReasonId, refundReasonId;
    OptText notes;
    OptFlag printOnOrder;
    OptInt multipleChoiceProductId, parentId;
    OptFlag isTaxExempt;
    std::optional<MeasurementDetails> measurementDetails;
    std::optional<ContainerFees> containerFees;
    std::optional<std::vector<ItemTax>> taxes;  // absent apart from []
    std::optional<std::vector<MultipleChoiceItem>> multipleChoiceItems;
};

struct EposInvoiceV4 {
    OptInt id, customerId, staffId, tableId, deviceId;
    OptText device;
    std::optional<store::DateTime> dateTime;
    OptInt statusId;
    OptText barcode;
    OptInt serviceType;
    OptReal totalAmount, serviceCharge;
    OptInt gratuity;
    OptReal discountValue, nonDiscountable, nonTax;
    OptInt discountReasonId;
    std::string referenceCode;  // missing or null: ""
    std::optional<Table> table;
    std::optional<std::vector<TransactionItem>> transactionItems;  // absent apart from []
    std::optional<std::vector<MiscProductItem>> miscProductItems;
    std::optional<std::vector<Other>> otherItems;
    std::optional<std::vector<Tender>> tenders;
    std::optional<std::vector<Other>> otherTenders;
    std::optional<std::vector<TransactionDetail>> transactionDetails;
    std::optional<std::vector<Tax>> taxes;  // absent apart from []
    OptFlag adjustStock;
};

}  // namespace tuvek::epos

namespace tuvek {

template <>
const JsonFields<epos::EposInvoiceV4>& jsonFieldsOf<epos::EposInvoiceV4>();
template <>
const JsonFields<epos::Table>& jsonFieldsOf<epos::Table>();
template <>
const JsonFields<epos::Tax>& jsonFieldsOf<epos::Tax>();
template <>
const JsonFields<epos::ItemTax>& jsonFieldsOf<epos::ItemTax>();
template <>
const JsonFields<epos::TransactionDetail>& jsonFieldsOf<epos::TransactionDetail>();
template <>
const JsonFields<epos::Other>& jsonFieldsOf<epos::Other>();
template <>
const JsonFields<epos::Tender>& jsonFieldsOf<epos::Tender>();
template <>
const JsonFields<epos::MiscProductItem>& jsonFieldsOf<epos::MiscProductItem>();
template <>
const JsonFields<epos::ContainerFees>& jsonFieldsOf<epos::ContainerFees>();
template <>
const JsonFields<epos::MeasurementDetails>& jsonFieldsOf<epos::MeasurementDetails>();
template <>
const JsonFields<epos::MultipleChoiceItem>& jsonFieldsOf<epos::MultipleChoiceItem>();
template <>
const JsonFields<epos::TransactionItem>& jsonFieldsOf<epos::TransactionItem>();

}  // namespace tuvek
