/*
 * Reads typed values out of a JSON object, with errors that name the full path of the key, and
 * converts between JSON and store values. Lookups go through find(), which treats null as missing;
 * require() turns that into an error, and the typed getters then check the type. Optional getters
 * return nothing for an absent key, yet still throw for one present with the wrong type. Nested
 * readers carry their parent's path along.
 */
#include "models/jsonReader.h"

#include "text/isoTime.h"

#include <limits>

namespace tuvek {

JsonObjectReader::JsonObjectReader(const Json& value, std::string path) : value_(value), path_(std::move(path)) {
    // Refusing anything but an object here lets the lookups below assume one. The message uses
    // path_ because the parameter has already been moved from.
    if (!value_.is_object())
        throw JsonFormatError("Wrong type for \"" + (path_.empty() ? std::string("(root)") : path_) +
                              "\": expected an object.");
}

// Inside "items[2]" the key "price" gives "items[2].price"; at the root it gives just "price".
std::string JsonObjectReader::pathOf(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

// The pointer refers into the JSON held by value_, so it must not be kept longer than that JSON
// lives.
const Json* JsonObjectReader::find(std::string_view key) const {
    auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) return nullptr;
    return &*it;
}

bool JsonObjectReader::has(std::string_view key) const { return find(key) != nullptr; }

const Json& JsonObjectReader::require(std::string_view key) const {
    const Json* v = find(key);
    if (!v) throw JsonFormatError("Missing value for \"" + pathOf(key) + "\".");
    return *v;
}

// Callers depend on this never returning: they go straight on to read the value as the expected
// type.
void JsonObjectReader::wrongType(std::string_view key, std::string_view expected) const {
    throw JsonFormatError("Wrong type for \"" + pathOf(key) + "\": expected " + std::string(expected) + ".");
}

// An empty text is accepted; only a missing, null or non-text value throws.
std::string JsonObjectReader::text(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_string()) wrongType(key, "a text");
    return v.get<std::string>();
}

std::optional<std::string> JsonObjectReader::optionalText(std::string_view key) const {
    if (!find(key)) return std::nullopt;
    return text(key);
}

// Whole numbers are accepted too, so 7 reads as 7.0. Integers beyond 2^53 may be rounded.
double JsonObjectReader::number(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_number()) wrongType(key, "a number");
    return v.get<double>();
}

std::optional<double> JsonObjectReader::optionalNumber(std::string_view key) const {
    if (!find(key)) return std::nullopt;
    return number(key);
}

std::int64_t JsonObjectReader::integer(std::string_view key) const {
    const Json& v = require(key);
    // The parser holds non-negative integers as unsigned, so this is the usual branch.
    // 9223372036854775807 still fits; one more is refused, because the cast would turn it
    // negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            wrongType(key, "a whole number within range");
        return static_cast<std::int64_t>(u);
    }
    // What is left is a negative integer or not an integer at all; 2.0 counts as a fraction and is
    // refused.
    if (!v.is_number_integer()) wrongType(key, "a whole number");
    return v.get<std::int64_t>();
}

std::optional<std::int64_t> JsonObjectReader::optionalInteger(std::string_view key) const {
    if (!find(key)) return std::nullopt;
    return integer(key);
}

// Stricter than number(): 5 is refused, while 5.0 and 5e0 are accepted.
double JsonObjectReader::real(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_number_float()) wrongType(key, "a number with a fraction or an exponent");
    return v.get<double>();
}

std::optional<double> JsonObjectReader::optionalReal(std::string_view key) const {
    if (!find(key)) return std::nullopt;
    return real(key);
}

std::optional<bool> JsonObjectReader::optionalBoolean(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    // No conversion is made: 1 and "true" are refused.
    if (!v->is_boolean()) wrongType(key, "true or false");
    return v->get<bool>();
}

store::DateTime JsonObjectReader::isoDateTime(std::string_view key) const {
    // A missing key or a non-text value throws from text(), so the error below only concerns a
    // text that does not parse.
    const std::string s = text(key);
    auto t = parseIsoDateTime(s);
    if (!t) throw JsonFormatError("Invalid date for \"" + pathOf(key) + "\": \"" + s + "\".");
    return *t;
}

JsonObjectReader JsonObjectReader::object(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_object()) wrongType(key, "an object");
    // The longer path makes an error inside name both levels, such as "billed_to.name".
    return JsonObjectReader(v, pathOf(key));
}

std::optional<JsonObjectReader> JsonObjectReader::optionalObject(std::string_view key) const {
    if (!find(key)) return std::nullopt;
    return object(key);
}

const Json& JsonObjectReader::array(std::string_view key) const {
    const Json& v = require(key);
    if (!v.is_array()) wrongType(key, "an array");
    return v;
}

// Indexes in the path start at 0. An element that is not an object throws from the reader's
// constructor, so a bad second item is named "items[1]". An empty array gives an empty list.
std::vector<JsonObjectReader> JsonObjectReader::objects(std::string_view key) const {
    const Json& a = array(key);
    std::vector<JsonObjectReader> out;
    out.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        out.emplace_back(a[i], pathOf(key) + "[" + std::to_string(i) + "]");
    return out;
}

store::Value storeValueFromJson(const Json& v) {
    switch (v.type()) {
    case Json::value_t::boolean:
        return store::Value(v.get<bool>());
    case Json::value_t::number_integer:
        return store::Value(v.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto u = v.get<std::uint64_t>();
        // A number above the signed 64-bit range is kept as a double, which may round it, instead
        // of wrapping to a negative value.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return store::Value(static_cast<double>(u));
        return store::Value(static_cast<std::int64_t>(u));
    }
    case Json::value_t::number_float:
        return store::Value(v.get<double>());
    case Json::value_t::string:
        return store::Value(v.get<std::string>());
    case Json::value_t::array: {
        store::ValueList list;
        list.reserve(v.size());
        for (const auto& e : v) list.push_back(storeValueFromJson(e));
        return store::Value(std::move(list));
    }
    case Json::value_t::object: {
        store::ValueMap map;
        map.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) map.emplace_back(store::Value(it.key()), storeValueFromJson(*it));
        return store::Value(std::move(map));
    }
    // Null ends up here and becomes an empty Value.
    default:
        return store::Value();
    }
}

// Not an exact inverse of storeValueFromJson(): a DateTime leaves as text and would come back as
// text.
Json jsonFromStoreValue(const store::Value& value) {
    return std::visit(
        [](const auto& x) -> Json {
            using T = std::decay_t<decltype(x)>;
            // Records and reference lists are not expanded; they come out as null, like an empty
            // value.
            if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, store::RecordPtr> ||
                          std::is_same_v<T, store::RefList>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, store::DateTime>) {
                return isoText(x);
            } else if constexpr (std::is_same_v<T, store::BigInt>) {
                return x.digits;
            } else if constexpr (std::is_same_v<T, store::ValueList>) {
                Json a = Json::array();
                for (const auto& e : x) a.push_back(jsonFromStoreValue(e));
                return a;
            } else if constexpr (std::is_same_v<T, store::ValueMap>) {
                Json o = Json::object();
                for (const auto& [k, v] : x) {
                    const auto* s = k.template getIf<std::string>();
                    // A text key is used as it is, since dump() would add quotes; another key uses
                    // its JSON text, so 5 becomes "5". If two keys give the same name, the later
                    // value stays.
                    o[s ? *s : jsonFromStoreValue(k).dump()] = jsonFromStoreValue(v);
                }
                return o;
            } else if constexpr (std::is_same_v<T, store::BoolList>) {
                Json a = Json::array();
                for (bool b : x) a.push_back(b);
                return a;
            } else {
                return Json(x);
            }
        },
        value.v);
}

}  // namespace tuvek
