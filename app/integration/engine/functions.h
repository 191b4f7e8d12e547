#pragma once

// The number readers every connector uses for values of source JSON that may
// come as numbers or as numeric texts. A value they cannot read throws
// JsonFormatError, which makes the record that holds it unreadable.

#include "models/jsonReader.h"

#include <cstdint>
#include <string_view>

namespace tuvek::functions {

// null: 0.0; a JSON integer or real: its value; a text: 0.0 when empty, else a
// decimal number ("12.5", "-3", "1e3"; no blanks, no "inf" or "nan").
double parseDouble(const Json& value);
// The member `key` of `object`; missing counts as null.
double parseDouble(const Json& object, std::string_view key);
// The member `key` of the object `json` reads; a failure names the member by
// its path ("\"Items[0].TaxAmount\": ...").
double parseDouble(const JsonObjectReader& json, std::string_view key);

// null: 0; a JSON integer: itself; a real: the smallest whole number not below
// it (2.1 -> 3, -2.5 -> -2); a text: a whole decimal number ("" and "2.5" fail).
std::int64_t parseInt(const Json& value);
std::int64_t parseInt(const Json& object, std::string_view key);
std::int64_t parseInt(const JsonObjectReader& json, std::string_view key);

}  // namespace tuvek::functions
