#pragma once

// GetFoodCourt orders to Invoice. Meal amounts come with tax; the price
// without it is taken out by both rates, whatever the break-up type.

#include "runtime/clock.h"
#include "models/invoice.h"
#include "integration/connectors/getfoodcourt/models/getFoodModel.h"
#include "integration/engine/transformService.h"

#include <vector>

namespace tuvek::getfoodcourt {

class GetFoodTransformService {
public:
    explicit GetFoodTransformService(TransformSettings settings) : shared_(std::move(settings)) {}

    // One Invoice per order, in order, created at `now` (the source gives no time).
    std::vector<Invoice> toInvoiceData(const std::vector<MealOrders>& orders, const store::DateTime& now) const;

private:
    Invoice convert(const MealOrders& order, const store::DateTime& now) const;
    std::vector<Items> convertItems(const std::vector<Meal>& meals) const;

    TransformService shared_;
};

}  // namespace tuvek::getfoodcourt
