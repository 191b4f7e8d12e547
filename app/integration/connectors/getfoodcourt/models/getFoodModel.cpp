/*
 * Ties the JSON keys of an order-history page to the struct members they fill, and works out how
 * many pages the history has. Each table is a function-local static, built on the first call and
 * handed out by reference from then on. A new member stays at its default until it gets a row
 * here.
 */
#include "integration/connectors/getfoodcourt/models/getFoodModel.h"

namespace tuvek {

using namespace getfoodcourt;

template <>
const JsonFields<GetFoodCourtModel>& jsonFieldsOf<GetFoodCourtModel>() {
    static const JsonFields<GetFoodCourtModel> table{
        jsonField("status", &GetFoodCourtModel::status),
        jsonField("message", &GetFoodCourtModel::message),
        jsonField("data", &GetFoodCourtModel::data),
        jsonField("pagination", &GetFoodCourtModel::pagination),
    };
    return table;
}

template <>
const JsonFields<Pagination>& jsonFieldsOf<Pagination>() {
    static const JsonFields<Pagination> table{
        jsonField("total", &Pagination::total),
        jsonField("size", &Pagination::size),
    };
    return table;
}

template <>
const JsonFields<MealOrders>& jsonFieldsOf<MealOrders>() {
    static const JsonFields<MealOrders> table{
        jsonField("order_id", &MealOrders::orderId),
        jsonField("invoice_number", &MealOrders::invoiceNumber),
        jsonField("meals", &MealOrders::meals),
    };
    return table;
}

template <>
const JsonFields<Meal>& jsonFieldsOf<Meal>() {
    static const JsonFields<Meal> table{
        jsonField("meal_id", &Meal::mealId),
        jsonField("name", &Meal::name),
        jsonField("amount", &Meal::amount, JsonRule::numberOrText),
        jsonField("brand_name", &Meal::brandName),
        jsonField("location", &Meal::location),
        jsonField("brand_id", &Meal::brandId),
        jsonField("quantity", &Meal::quantity),
        jsonField("created_at", &Meal::createdAt),
    };
    return table;
}

namespace getfoodcourt {

// Division truncates toward zero, so one is added only when a remainder is left and both signs
// agree: 101 orders at 50 per page give 2 + 1 = 3, 100 give 2. Size 0 returns 0 instead of
// dividing.
std::int64_t pageCount(const Pagination& p) {
    if (p.size == 0) return 0;
    return p.total / p.size + ((p.total % p.size != 0 && (p.total < 0) == (p.size < 0)) ? 1 : 0);
}

}  // namespace getfoodcourt
}  // namespace tuvek
