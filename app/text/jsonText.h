#pragma once

// Compact JSON text with the app's own number form.

#include <nlohmann/json.hpp>

#include <string>

namespace tuvek {

// The compact text of a JSON value (no blanks, keys in the value's order), as
// dump() writes it except for reals, which take the doubleText() form (12.0,
// 1000000000000000.0, 0.00001) instead of nlohmann's (12.0, 1e+15, 1e-05).
// Reals that are NaN or infinite are written as null, as dump() does.
// Throws nlohmann::json::type_error for a text that is not valid UTF-8.
std::string jsonText(const nlohmann::ordered_json& value);
std::string jsonText(const nlohmann::json& value);

}  // namespace tuvek
