#pragma once

// Foodics orders to Invoice. Prices come with tax; the price without it is
// taken out of the unit price by both rates, whatever the break-up type.

#include "models/invoice.h"
#include "integration/connectors/foodics/models/foodicsModel.h"
#include "integration/engine/transformService.h"

#include <vector>

namespace tuvek::foodics {

class FoodicsTransformService {
public:
    explicit FoodicsTransformService(TransformSettings settings) : shared_(std::move(settings)) {}

    // One Invoice per order, in order, numbered by "check_number" (no number
    // when absent, which the queue refuses). Throws std::invalid_argument for
    // a "created_at" that is no ISO 8601 time.
    std::vector<Invoice> toInvoiceData(const std::vector<FoodicsData>& orders) const;

private:
    Invoice convert(const FoodicsData& order) const;
    std::vector<Items> convertItems(const std::vector<FoodicsProducts>& lines) const;

    TransformService shared_;
};

}  // namespace tuvek::foodics
