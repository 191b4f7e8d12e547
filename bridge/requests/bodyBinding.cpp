/*
 * Parses a request body into a JSON object and moves its members into typed fields, throwing
 * BindError with a message for the client when something does not fit. A binder calls parseObject
 * once and then bindText or bindInteger for a key; both leave the field as it was when the key is
 * absent or null. errorBody and dumpJson produce the JSON text of answers.
 */
#include "requests/bodyBinding.h"

#include <limits>
#include <string>
#include <utility>

namespace bridge::requests {
namespace {

std::string kindOf(const nlohmann::json& v) {
    if (v.is_string()) return "a string";
    if (v.is_boolean()) return "a boolean";
    // Has to come before is_number, which is true for integers too.
    if (v.is_number_integer()) return "an integer";
    if (v.is_number()) return "a number";
    if (v.is_array()) return "an array";
    if (v.is_object()) return "an object";
    return "null";
}

}  // namespace

nlohmann::json parseObject(std::string_view body) {
    if (body.empty()) throw BindError("request body is empty");
    nlohmann::json value;
    try {
        // `depth` counts the containers around the one that starts.
        const auto limit = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            // The outermost container starts at depth 0, so 256 levels pass and the 257th is
            // refused. BindError is not a parse_error, so it goes past the catch below with its
            // own message.
            if ((event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start) &&
                depth >= kMaxJsonDepth)
                throw BindError("JSON is nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
            return true;
        };
        value = nlohmann::json::parse(body, limit);
    } catch (const nlohmann::json::parse_error& e) {
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        std::string what = e.what();
        auto close = what.find("] ");
        throw BindError("invalid JSON: " + (close == std::string::npos ? what : what.substr(close + 2)));
    }
    if (!value.is_object()) throw BindError("request body must be a JSON object, not " + kindOf(value));
    return value;
}

void bindText(nlohmann::json& object, const char* key, std::string& field) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (!it->is_string()) throw BindError(std::string("\"") + key + "\" must be a string, not " + kindOf(*it));
    // The check runs before the move, so field is untouched when it throws. After the move the
    // object no longer holds the text, so a key must be bound only once.
    checkNoNul(it->get_ref<const std::string&>(), std::string("\"") + key + "\"");
    field = std::move(it->get_ref<std::string&>());
}

void bindInteger(const nlohmann::json& object, const char* key, std::int64_t& field) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    // Unsigned comes first because is_number_integer is true for it too, and reading
    // 9223372036854775808 as a signed value would turn it negative.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw BindError(std::string("\"") + key + "\" is out of range");
        }
        field = static_cast<std::int64_t>(u);
        return;
    }
    if (it->is_number_integer()) {
        field = it->get<std::int64_t>();
        return;
    }
    throw BindError(std::string("\"") + key + "\" must be an integer, not " + kindOf(*it));
}

void checkNoNul(std::string_view text, const std::string& what) {
    if (text.find('\0') != std::string_view::npos) throw BindError(what + " must not contain a NUL character");
}

std::string errorBody(std::string_view text) {
    nlohmann::ordered_json body;
    body["error"] = std::string(text);
    return dumpJson(body);
}

std::string dumpJson(const nlohmann::ordered_json& value) {
    // Indent -1 keeps everything on one line, and false leaves non-ASCII characters unescaped.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace bridge::requests
