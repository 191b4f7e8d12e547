// The records of the execute route.
#pragma once

#include "database/queryTypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace bridge::requests {

struct QueryRequest {
    std::string Query;
    nlohmann::json Args = nlohmann::json::array();  // always an array after binding
};

// Throws BindError; "args" must be a list when present.
QueryRequest bindQueryRequest(std::string_view body);

// The arguments as values to bind, their strings moved out of args. Strings,
// numbers, booleans and null are accepted; a list or object throws
// std::invalid_argument.
std::vector<database::SqlValue> toSqlValues(nlohmann::json&& args);

struct QueryResponse {
    bool Success = false;
    std::string Message;
    std::optional<std::string> Data;  // the JSON list of rows; none writes null

    std::string toJson() const;  // {"success":..,"message":..,"data":..}
};

}  // namespace bridge::requests
