/*
 * Maps the JSON keys of an orders reply to the members of the record types, with one table per
 * type. Each jsonFieldsOf specialization hands out a reference to its own table, and a table may
 * name members whose types have tables too, so the reply is described from FoodicsModel down
 * through the orders and their lines to the product. A new value therefore needs both a member in
 * the header and a row in the matching table. Money held as a double goes by a looser rule than
 * the other values.
 */
#include "integration/connectors/foodics/models/foodicsModel.h"

namespace tuvek {

using namespace foodics;
// Lets an amount come as a number or as text, so that both 12.5 and "12.5" can fill a double. It
// is given row by row: a row without it keeps jsonField's default rule, so a new amount has to
// name it to be read the same way.
constexpr auto kAmount = JsonRule::numberOrText;

template <>
const JsonFields<FoodicsModel>& jsonFieldsOf<FoodicsModel>() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls rebuild nothing. C++ runs this initialization once even when several
    // threads arrive together. The other tables follow the same pattern.
    static const JsonFields<FoodicsModel> table{
        jsonField("data", &FoodicsModel::data),
        jsonField("links", &FoodicsModel::links),
        jsonField("meta", &FoodicsModel::meta),
    };
    return table;
}

template <>
const JsonFields<FoodicsModelMeta>& jsonFieldsOf<FoodicsModelMeta>() {
    // Here "links" is a list of FoodicsLink, while the same key at the top of the reply is a
    // single FoodicsLinks object, so the two types can't stand in for each other.
    static const JsonFields<FoodicsModelMeta> table{
        jsonField("current_page", &FoodicsModelMeta::currentPage),
        jsonField("from", &FoodicsModelMeta::from),
        jsonField("last_page", &FoodicsModelMeta::lastPage),
        jsonField("links", &FoodicsModelMeta::links),
        jsonField("path", &FoodicsModelMeta::path),
        jsonField("per_page", &FoodicsModelMeta::perPage),
        jsonField("to", &FoodicsModelMeta::to),
        jsonField("total", &FoodicsModelMeta::total),
    };
    return table;
}

template <>
const JsonFields<FoodicsLinks>& jsonFieldsOf<FoodicsLinks>() {
    static const JsonFields<FoodicsLinks> table{
        jsonField("first", &FoodicsLinks::first),
        jsonField("last", &FoodicsLinks::last),
        jsonField("prev", &FoodicsLinks::prev),
        jsonField("next", &FoodicsLinks::next),
    };
    return table;
}

template <>
const JsonFields<FoodicsLink>& jsonFieldsOf<FoodicsLink>() {
    static const JsonFields<FoodicsLink> table{
        jsonField("url", &FoodicsLink::url),
        jsonField("label", &FoodicsLink::label),
        jsonField("active", &FoodicsLink::active),
    };
    return table;
}

template <>
const JsonFields<FoodicsData>& jsonFieldsOf<FoodicsData>() {
    // The conversion uses "products", "check_number" and "created_at" of these; the invoice's
    // totals are worked out from its lines, not taken from "total_price" or "subtotal_price". The
    // other rows still matter while reading, as a value of the wrong kind in one of them fails the
    // page.
    static const JsonFields<FoodicsData> table{
        jsonField("products", &FoodicsData::products),
        jsonField("id", &FoodicsData::id),
        jsonField("app_id", &FoodicsData::appId),
        jsonField("number", &FoodicsData::number),
        jsonField("type", &FoodicsData::type),
        jsonField("source", &FoodicsData::source),
        jsonField("status", &FoodicsData::status),
        jsonField("guests", &FoodicsData::guests),
        jsonField("customer_notes", &FoodicsData::customerNotes),
        jsonField("business_date", &FoodicsData::businessDate),
        jsonField("subtotal_price", &FoodicsData::subtotalPrice, kAmount),
        jsonField("discount_amount", &FoodicsData::discountAmount, kAmount),
        jsonField("rounding_amount", &FoodicsData::roundingAmount),
        jsonField("total_price", &FoodicsData::totalPrice, kAmount),
        jsonField("tax_exclusive_discount_amount", &FoodicsData::taxExclusiveDiscountAmount, kAmount),
        jsonField("meta", &FoodicsData::meta),
        jsonField("opened_at", &FoodicsData::openedAt),
        jsonField("closed_at", &FoodicsData::closedAt),
        jsonField("created_at", &FoodicsData::createdAt),
        jsonField("updated_at", &FoodicsData::updatedAt),
        jsonField("reference", &FoodicsData::reference),
        jsonField("check_number", &FoodicsData::checkNumber),
    };
    return table;
}

template <>
const JsonFields<FoodicsMetaData>& jsonFieldsOf<FoodicsMetaData>() {
    // An order's details sit one level down, under "foodics": the device id, for example, is
    // reached through "meta", then "foodics", then "device_id".
    static const JsonFields<FoodicsMetaData> table{jsonField("foodics", &FoodicsMetaData::foodics)};
    return table;
}

template <>
const JsonFields<FoodicsMeta>& jsonFieldsOf<FoodicsMeta>() {
    static const JsonFields<FoodicsMeta> table{
        jsonField("device_id", &FoodicsMeta::deviceId),
        jsonField("receipt_qr", &FoodicsMeta::receiptQr),
        jsonField("auto_closed", &FoodicsMeta::autoClosed),
        jsonField("printing_status", &FoodicsMeta::printingStatus),
    };
    return table;
}

template <>
const JsonFields<PrintingStatus>& jsonFieldsOf<PrintingStatus>() {
    static const JsonFields<PrintingStatus> table{
        jsonField("model", &PrintingStatus::model),
        jsonField("status", &PrintingStatus::status),
        jsonField("error_message", &PrintingStatus::errorMessage),
    };
    return table;
}

template <>
const JsonFields<FoodicsProducts>& jsonFieldsOf<FoodicsProducts>() {
    // The "id" here is the line's own, apart from the "id" inside "product". The seven double
    // members all carry kAmount. "is_ingredients_wasted" is read as an integer, unlike the "is_"
    // keys of FoodicsProduct, which are booleans.
    static const JsonFields<FoodicsProducts> table{
        jsonField("product", &FoodicsProducts::product),
        jsonField("id", &FoodicsProducts::id),
        jsonField("discount_type", &FoodicsProducts::discountType),
        jsonField("quantity", &FoodicsProducts::quantity),
        jsonField("returned_quantity", &FoodicsProducts::returnedQuantity),
        jsonField("unit_price", &FoodicsProducts::unitPrice, kAmount),
        jsonField("discount_amount", &FoodicsProducts::discountAmount, kAmount),
        jsonField("total_price", &FoodicsProducts::totalPrice, kAmount),
        jsonField("total_cost", &FoodicsProducts::totalCost, kAmount),
        jsonField("tax_exclusive_discount_amount", &FoodicsProducts::taxExclusiveDiscountAmount, kAmount),
        jsonField("tax_exclusive_unit_price", &FoodicsProducts::taxExclusiveUnitPrice, kAmount),
        jsonField("tax_exclusive_total_price", &FoodicsProducts::taxExclusiveTotalPrice, kAmount),
        jsonField("status", &FoodicsProducts::status),
        jsonField("is_ingredients_wasted", &FoodicsProducts::isIngredientsWasted),
        jsonField("meta", &FoodicsProducts::meta),
        jsonField("added_at", &FoodicsProducts::addedAt),
        jsonField("closed_at", &FoodicsProducts::closedAt),
    };
    return table;
}

template <>
const JsonFields<FoodicsProductMeta>& jsonFieldsOf<FoodicsProductMeta>() {
    // A line's "meta" uses the same "foodics" key as an order's but holds a different object under
    // it, which is why it has a wrapper type of its own.
    static const JsonFields<FoodicsProductMeta> table{jsonField("foodics", &FoodicsProductMeta::foodics)};
    return table;
}

template <>
const JsonFields<FluffyFoodics>& jsonFieldsOf<FluffyFoodics>() {
    static const JsonFields<FluffyFoodics> table{jsonField("uuid", &FluffyFoodics::uuid)};
    return table;
}

template <>
const JsonFields<FoodicsProduct>& jsonFieldsOf<FoodicsProduct>() {
    // The invoice takes "name" and "description" from here; its unit price comes from the line's
    // "unit_price", not from this "price".
    static const JsonFields<FoodicsProduct> table{
        jsonField("id", &FoodicsProduct::id),
        jsonField("sku", &FoodicsProduct::sku),
        jsonField("barcode", &FoodicsProduct::barcode),
        jsonField("name", &FoodicsProduct::name),
        jsonField("name_localized", &FoodicsProduct::nameLocalized),
        jsonField("description", &FoodicsProduct::description),
        jsonField("description_localized", &FoodicsProduct::descriptionLocalized),
        jsonField("image", &FoodicsProduct::image),
        jsonField("is_active", &FoodicsProduct::isActive),
        jsonField("is_stock_product", &FoodicsProduct::isStockProduct),
        jsonField("is_non_revenue", &FoodicsProduct::isNonRevenue),
        jsonField("is_ready", &FoodicsProduct::isReady),
        jsonField("pricing_method", &FoodicsProduct::pricingMethod),
        jsonField("selling_method", &FoodicsProduct::sellingMethod),
        jsonField("costing_method", &FoodicsProduct::costingMethod),
        jsonField("price", &FoodicsProduct::price, kAmount),
        jsonField("created_at", &FoodicsProduct::createdAt),
        jsonField("updated_at", &FoodicsProduct::updatedAt),
    };
    return table;
}

}  // namespace tuvek
