#pragma once

// One page of the GetFoodCourt order history, one field table per record.

#include "integration/engine/jsonFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::getfoodcourt {

struct Pagination {
    std::int64_t total = 0;  // orders in the window
    std::int64_t size = 0;   // orders per page; never 0 in a readable page
};

// One line of an order.
struct Meal {
    std::optional<std::string> mealId;
    std::optional<std::string> name;
    double amount = 0.0;  // unit price with tax
    std::optional<std::string> brandName;
    std::optional<std::string> location;
    std::optional<std::string> brandId;
    std::int64_t quantity = 0;
    std::optional<std::string> createdAt;
};

struct MealOrders {
    std::optional<std::string> orderId;
    std::optional<std::string> invoiceNumber;
    std::optional<std::vector<Meal>> meals;
};

struct GetFoodCourtModel {
    std::optional<std::string> status;
    std::optional<std::string> message;
    std::optional<std::vector<MealOrders>> data;
    Pagination pagination;
};

// "total" ÷ "size", rounded up.
std::int64_t pageCount(const Pagination& pagination);

}  // namespace tuvek::getfoodcourt

namespace tuvek {

template <>
const JsonFields<getfoodcourt::GetFoodCourtModel>& jsonFieldsOf<getfoodcourt::GetFoodCourtModel>();
template <>
const JsonFields<getfoodcourt::Pagination>& jsonFieldsOf<getfoodcourt::Pagination>();
template <>
const JsonFields<getfoodcourt::MealOrders>& jsonFieldsOf<getfoodcourt::MealOrders>();
template <>
const JsonFields<getfoodcourt::Meal>& jsonFieldsOf<getfoodcourt::Meal>();

}  // namespace tuvek
