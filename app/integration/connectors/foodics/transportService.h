#pragma once

// The Foodics orders request and the reading of its pages.

#include "integration/connectors/foodics/models/foodicsModel.h"
#include "integration/engine/runContext.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tuvek::foodics {

struct FoodicsSettings {
    std::string baseUrl;  // integrationBaseUrl
    std::string token;    // integrationApiToken, a bearer token
};
FoodicsSettings foodicsSettings(const RunContext& ctx);

// The business date, "yyyy-MM-dd": customDate's, else the day before the
// window's start (RunContext::scheduleStart, so the look-back), each in its
// own zone.
std::string businessDate(const RunContext& ctx);
// The business date a window starting at `start` (its look-back taken) asks.
std::string businessDateAt(const store::DateTime& start);

// GET base + "/v5/orders" for one page of one business date's orders, with
// their products.
Request ordersRequest(const FoodicsSettings& settings, const std::string& businessDate, std::int64_t page);

// One reply as page `page`: its orders, and more when its "last_page" lies
// beyond `page`. A reply that is not a page fails the run
// (RunContext::mismatch); an order that does not match is left out.
PageOf<FoodicsData> readPage(const RunContext& ctx, const Reply& reply, std::int64_t page = 1);

}  // namespace tuvek::foodics
