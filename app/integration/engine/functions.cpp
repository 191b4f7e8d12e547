/*
 * Reads numbers from JSON that may hold them as numbers or as text. For both kinds of number the
 * overloads build on each other: the one for a reader adds the member's path to a failure, the one
 * for an object looks up the key, and the one for a value converts. A missing member reads as
 * null, and null gives 0; what cannot be converted throws JsonFormatError.
 */
#include "integration/engine/functions.h"

#include "text/numberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <regex>
#include <string>

namespace tuvek::functions {

namespace {

const Json& member(const Json& object, std::string_view key) {
    // Static, because the function returns a reference to it when the key is missing.
    static const Json null;
    if (!object.is_object()) throw JsonFormatError("Wrong type: expected an object.");
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

[[noreturn]] void notANumber(const std::string& text, const char* what) {
    throw JsonFormatError("\"" + text + "\" is not " + what + ".");
}

// read(json.json(), key), its failure prefixed with the member's path.
template <class Read>
auto withPath(const JsonObjectReader& json, std::string_view key, Read read) {
    try {
        return read(json.json(), key);
    } catch (const JsonFormatError& e) {
        // Stays a JsonFormatError, so callers catch one type with or without a path.
        throw JsonFormatError("\"" + json.pathOf(key) + "\": " + e.what());
    }
}

}  // namespace

double parseDouble(const Json& value) {
    if (value.is_null()) return 0.0;
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) throw JsonFormatError("Wrong type: expected a number or a numeric text.");
    const std::string& text = value.get_ref<const std::string&>();
    // Empty text is 0 here, while parseInt refuses it.
    if (text.empty()) return 0.0;
    const auto number = decimalFromText(text, false);
    if (!number) notANumber(text, "a number");
    return *number;
}

double parseDouble(const Json& object, std::string_view key) { return parseDouble(member(object, key)); }

double parseDouble(const JsonObjectReader& json, std::string_view key) {
    return withPath(json, key, [](const Json& object, std::string_view k) { return parseDouble(object, k); });
}

std::int64_t parseInt(const Json& value) {
    if (value.is_null()) return 0;
    // Must come before the is_number_integer test, which is true for unsigned values as well and
    // would let one above the signed range wrap to a negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw JsonFormatError("Whole number out of range.");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Fractions round up: 2.1 gives 3 and -2.9 gives -2. The range test is negated so that
        // NaN, which fails both comparisons, throws as well.
        const double up = std::ceil(value.get<double>());
        // 2^63 is the first double past the range.
        if (!(up >= -9223372036854775808.0 && up < 9223372036854775808.0))
            throw JsonFormatError("Whole number out of range.");
        return static_cast<std::int64_t>(up);
    }
    if (!value.is_string()) throw JsonFormatError("Wrong type: expected a whole number or a numeric text.");
    const std::string& text = value.get_ref<const std::string&>();
    // Needs at least one digit and allows no blanks or fraction, so the text "12.0" is refused
    // although the number 12.0 is read.
    static const std::regex whole(R"([+-]?\d+)");
    if (!std::regex_match(text, whole)) notANumber(text, "a whole number");
    // std::from_chars takes a minus sign but no plus, so "+5" is read from the 5.
    const char* first = text.data() + (text.front() == '+' ? 1 : 0);
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), out);
    // The pattern has already passed, so this catches size: "9223372036854775808" is one too many.
    if (ec != std::errc() || end != text.data() + text.size()) notANumber(text, "a whole number within range");
    return out;
}

std::int64_t parseInt(const Json& object, std::string_view key) { return parseInt(member(object, key)); }

std::int64_t parseInt(const JsonObjectReader& json, std::string_view key) {
    return withPath(json, key, [](const Json& object, std::string_view k) { return parseInt(object, k); });
}

}  // namespace tuvek::functions
