#pragma once

// Strict reading of decoded JSON objects by kind, for the records' fromJson.
// "number" takes a JSON integer or real as a double; "integer" only a JSON
// integer within std::int64_t (2.0 and 2e0 are reals); "real" only a JSON real;
// "text" only a JSON string. A required key that is missing or null, or any key
// of the wrong kind, throws JsonFormatError naming the key by its path
// ("items[1].quantity").

#include "store/value.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tuvek {

using Json = nlohmann::ordered_json;

class JsonFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One JSON object being read; it refers to the value, which must outlive it.
class JsonObjectReader {
public:
    // Throws JsonFormatError when `value` is not an object.
    explicit JsonObjectReader(const Json& value, std::string path = {});

    const Json& json() const { return value_; }
    const std::string& path() const { return path_; }
    bool has(std::string_view key) const;  // present and not null

    std::string text(std::string_view key) const;
    std::optional<std::string> optionalText(std::string_view key) const;
    double number(std::string_view key) const;
    std::optional<double> optionalNumber(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    std::optional<std::int64_t> optionalInteger(std::string_view key) const;
    double real(std::string_view key) const;
    std::optional<double> optionalReal(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    store::DateTime isoDateTime(std::string_view key) const;  // ISO 8601 text, see isoTime.h
    JsonObjectReader object(std::string_view key) const;
    std::optional<JsonObjectReader> optionalObject(std::string_view key) const;
    std::vector<JsonObjectReader> objects(std::string_view key) const;  // an array of objects
    // Each object of the array at `key` read by `read` (by T::fromJson when not given).
    template <class T, class Read>
    std::vector<T> each(std::string_view key, Read read) const {
        std::vector<T> out;
        for (const auto& item : objects(key)) out.push_back(read(item));
        return out;
    }
    template <class T>
    std::vector<T> each(std::string_view key) const {
        return each<T>(key, [](const JsonObjectReader& item) { return T::fromJson(item); });
    }
    // As each, but an absent or null array reads as empty.
    template <class T, class Read>
    std::vector<T> eachIfPresent(std::string_view key, Read read) const {
        return has(key) ? each<T>(key, read) : std::vector<T>{};
    }
    template <class T>
    std::vector<T> eachIfPresent(std::string_view key) const {
        return has(key) ? each<T>(key) : std::vector<T>{};
    }
    const Json& array(std::string_view key) const;

    // Throws JsonFormatError "Wrong type for "<path>": expected <expected>."
    [[noreturn]] void wrongType(std::string_view key, std::string_view expected) const;
    // The path of a member, for messages ("items[1].quantity").
    std::string pathOf(std::string_view key) const;

private:
    const Json* find(std::string_view key) const;  // null when missing or null
    const Json& require(std::string_view key) const;

    const Json& value_;
    std::string path_;
};

// A JSON value as a store value: integers as integers, reals as doubles, arrays
// as lists, objects as maps with text keys (in their order). Unsigned integers
// above the int64 range become doubles.
store::Value storeValueFromJson(const Json& value);
// Back again; a map key that is not a text is written as its JSON text.
Json jsonFromStoreValue(const store::Value& value);

}  // namespace tuvek
