/*
 * Holds the records that one reply is read into, as plain structs that own their parts by value:
 * FoodicsModel has the orders and the paging state, an order has its lines, and a line has its
 * product. An optional member keeps an absent value apart from an empty or zero one, and the code
 * that uses it picks the fallback. A plain member has no absent state and starts at its default.
 * The field tables declared at the end tie these members to their JSON keys.
 */
#pragma once

// One page of the Foodics orders reply, one field table per record. Values
// the conversion never looks at are not kept; the ones it does, and every
// value whose kind is known, are read strictly (a wrong kind fails the page).

#include "integration/engine/jsonFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::foodics {

struct FoodicsLink {
    std::optional<std::string> url;
    std::optional<std::string> label;
    std::optional<bool> active;
};

// One object at the top of the reply, not to be confused with the list of FoodicsLink inside
// FoodicsModelMeta.
struct FoodicsLinks {
    std::optional<std::string> first;
    std::optional<std::string> last;
    std::optional<std::string> prev;
    std::optional<std::string> next;
};

struct FoodicsModelMeta {
    std::optional<std::int64_t> currentPage;
    std::optional<std::int64_t> from;
    // Paging goes by this value: if page 2 answers 3, page 3 is asked next, and if page 3 answers
    // 3, the date is done.
    std::optional<std::int64_t> lastPage;
    std::optional<std::vector<FoodicsLink>> links;
    std::optional<std::string> path;
    std::optional<std::int64_t> perPage;
    std::optional<std::int64_t> to;
    std::optional<std::int64_t> total;
};

struct PrintingStatus {
    std::optional<std::string> model;
    std::optional<std::string> status;
    std::optional<std::string> errorMessage;
};

struct FoodicsMeta {
    std::optional<std::string> deviceId;
    std::optional<std::string> receiptQr;
    std::optional<bool> autoClosed;
    std::optional<PrintingStatus> printingStatus;
};

struct FoodicsMetaData {
    std::optional<FoodicsMeta> foodics;
};

struct FluffyFoodics {
    std::optional<std::string> uuid;
};

struct FoodicsProductMeta {
    std::optional<FluffyFoodics> foodics;
};

struct FoodicsProduct {
    std::optional<std::string> id;
    std::optional<std::string> sku;
    std::optional<std::string> barcode;
    std::optional<std::string> name;
    std::optional<std::string> nameLocalized;
    std::optional<std::string> description;
    std::optional<std::string> descriptionLocalized;
    std::optional<std::string> image;
    std::optional<bool> isActive;
    std::optional<bool> isStockProduct;
    std::optional<bool> isNonRevenue;
    std::optional<bool> isReady;
    std::optional<std::int64_t> pricingMethod;
    std::optional<std::int64_t> sellingMethod;
    std::optional<std::int64_t> costingMethod;
    double price = 0.0;
    std::string createdAt;
    std::string updatedAt;
};

// One order line.
struct FoodicsProducts {
    // Without a product the converted line gets placeholder texts for its name and description.
    std::optional<FoodicsProduct> product;
    std::optional<std::string> id;
    std::optional<std::int64_t> discountType;
    // Whole units only; an absent quantity becomes 0 in the converted line.
    std::optional<std::int64_t> quantity;
    std::optional<std::int64_t> returnedQuantity;
    double unitPrice = 0.0;  // with tax
    double discountAmount = 0.0;
    // Taken over as the converted line's final price as it stands, not recomputed from unit price,
    // quantity and discount.
    double totalPrice = 0.0;
    double totalCost = 0.0;
    double taxExclusiveDiscountAmount = 0.0;
    double taxExclusiveUnitPrice = 0.0;
    double taxExclusiveTotalPrice = 0.0;
    std::optional<std::int64_t> status;
    std::optional<std::int64_t> isIngredientsWasted;
    std::optional<FoodicsProductMeta> meta;
    std::optional<std::string> addedAt;
    std::optional<std::string> closedAt;
};

// One order.
struct FoodicsData {
    // Not optional: an order with an empty list converts to an invoice without items.
    std::vector<FoodicsProducts> products;
    std::optional<std::string> id;
    std::optional<std::string> appId;
    std::optional<std::int64_t> number;
    std::optional<std::int64_t> type;
    std::optional<std::int64_t> source;
    std::optional<std::int64_t> status;
    std::optional<std::int64_t> guests;
    std::optional<std::string> customerNotes;
    std::optional<std::string> businessDate;
    double subtotalPrice = 0.0;
    double discountAmount = 0.0;
    std::optional<std::int64_t> roundingAmount;
    double totalPrice = 0.0;
    double taxExclusiveDiscountAmount = 0.0;
    std::optional<FoodicsMetaData> meta;
    std::optional<std::string> openedAt;
    std::optional<std::string> closedAt;
    // Kept as text here and parsed during conversion, so a malformed time fails the conversion of
    // its order, not the reading of the page. An absent one fails there too.
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;
    std::int64_t reference = 0;
    // Becomes the invoice number, which "reference" does not. Absence is carried through to the
    // invoice, so don't give this a default.
    std::optional<std::int64_t> checkNumber;
};

// The reply: the orders of one page and the paging state.
struct FoodicsModel {
    // Optional so that a reply without the list can be told from a page with no orders.
    std::optional<std::vector<FoodicsData>> data;
    FoodicsLinks links;
    FoodicsModelMeta meta;
};

}  // namespace tuvek::foodics

namespace tuvek {

// C++ needs these specializations declared before any use that would instantiate the general
// template, so a new record with a table needs its declaration here as well.
template <>
const JsonFields<foodics::FoodicsModel>& jsonFieldsOf<foodics::FoodicsModel>();
template <>
const JsonFields<foodics::FoodicsModelMeta>& jsonFieldsOf<foodics::FoodicsModelMeta>();
template <>
const JsonFields<foodics::FoodicsLinks>& jsonFieldsOf<foodics::FoodicsLinks>();
template <>
const JsonFields<foodics::FoodicsLink>& jsonFieldsOf<foodics::FoodicsLink>();
template <>
const JsonFields<foodics::FoodicsData>& jsonFieldsOf<foodics::FoodicsData>();
template <>
const JsonFields<foodics::FoodicsMetaData>& jsonFieldsOf<foodics::FoodicsMetaData>();
template <>
const JsonFields<foodics::FoodicsMeta>& jsonFieldsOf<foodics::FoodicsMeta>();
template <>
const JsonFields<foodics::PrintingStatus>& jsonFieldsOf<foodics::PrintingStatus>();
template <>
const JsonFields<foodics::FoodicsProducts>& jsonFieldsOf<foodics::FoodicsProducts>();
template <>
const JsonFields<foodics::FoodicsProductMeta>& jsonFieldsOf<foodics::FoodicsProductMeta>();
template <>
const JsonFields<foodics::FluffyFoodics>& jsonFieldsOf<foodics::FluffyFoodics>();
template <>
const JsonFields<foodics::FoodicsProduct>& jsonFieldsOf<foodics::FoodicsProduct>();

}  // namespace tuvek
