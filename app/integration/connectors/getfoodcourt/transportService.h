#pragma once

// The GetFoodCourt order-history request and the reading of its pages.

#include "integration/connectors/getfoodcourt/models/getFoodModel.h"
#include "integration/engine/runContext.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tuvek::getfoodcourt {

struct GetFoodSettings {
    std::string baseUrl;  // integrationBaseUrl
    std::string token;    // integrationApiToken, a bearer token
};
GetFoodSettings getFoodSettings(const RunContext& ctx);

// The window one hour back, as UTC texts ("2024-05-20T08:00:00.000Z"): from
// the window's start a look-back earlier (RunContext::scheduleStart), on
// customDate's day when set, to the window's end.
struct OrderWindow {
    std::string start;
    std::string end;
};
OrderWindow orderWindow(const RunContext& ctx);

// GET base + "/v1/orders-v2/history" for one page of the completed orders.
Request historyRequest(const GetFoodSettings& settings, const OrderWindow& window, std::int64_t page);

// One reply as page `page`: its orders, and more when "total" ÷ "size"
// rounded up lies beyond `page`. A reply that is not a page ("size" 0
// included) fails the run (RunContext::mismatch); an order that does not
// match is left out.
PageOf<MealOrders> readPage(const RunContext& ctx, const Reply& reply, std::int64_t page = 1);

}  // namespace tuvek::getfoodcourt
