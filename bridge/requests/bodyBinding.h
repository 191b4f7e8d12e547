// Strict binding of JSON request bodies: a key that is absent or null leaves
// its field empty, unknown keys are ignored, a value of the wrong JSON type is
// a binding error.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bridge::requests {

class BindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deeper nesting is refused while parsing, far beyond any request of ours.
inline constexpr int kMaxJsonDepth = 256;

// The body as a JSON object; throws BindError.
nlohmann::json parseObject(std::string_view body);

// Drivers take C strings: a NUL would silently cut the text there.
void checkNoNul(std::string_view text, const std::string& what);

// Takes the string out of object rather than copying it; refuses a NUL inside.
void bindText(nlohmann::json& object, const char* key, std::string& field);

// Only a JSON integer that fits 64 bits; 5432.5, 1e3 and "5432" are refused.
void bindInteger(const nlohmann::json& object, const char* key, std::int64_t& field);

// {"error": text}
std::string errorBody(std::string_view text);

// Compact JSON whose invalid UTF-8, if any, is replaced rather than thrown on.
std::string dumpJson(const nlohmann::ordered_json& value);

}  // namespace bridge::requests
