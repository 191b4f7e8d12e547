#pragma once

// Source records read and write their JSON from one table of fields per
// record, as TableCodec does for stored records: a key is named once.
//
//   template <> const JsonFields<BilledTo>& jsonFieldsOf<BilledTo>() {
//       static const JsonFields<BilledTo> table{
//           jsonField("Name", &BilledTo::name),
//           jsonField("TaxAmount", &BilledTo::taxAmount, JsonRule::numberOrText),
//       };
//       return table;
//   }
//
// Reading by member type (JsonRule::strict): texts from JSON strings; whole
// numbers from JSON integers; doubles from numbers written with a fraction or
// exponent; flags from true/false; store::DateTime from ISO 8601 text; a Json
// member takes the value as it stands, whatever its kind; a record
// from an object (by its own table); a std::vector of records from an array of
// objects; a std::vector of texts from an array of strings. std::optional
// members read null or missing as absent, except a list, which reads them as
// empty (as absent under JsonRule::list). A wrong kind throws JsonFormatError
// naming the key's path. Writing gives each member's JSON (absent as null,
// times as ISO text, reals as reals).

#include "text/isoTime.h"
#include "models/jsonReader.h"
#include "integration/engine/functions.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tuvek {

enum class JsonRule : std::uint8_t {
    strict,        // by the member's type, as above
    anyNumber,     // a double from a JSON integer or real
    numberOrText,  // functions::parseDouble / parseInt: a number or numeric text; null or missing give 0
    required,      // strict, and null or missing fail
    orDefault,     // strict, but null or missing give the member's default (0, 0.0, "", an empty list)
    list,          // a JSON array: a Json member takes it unchecked; an optional list reads null or missing as none
};

template <class T>
class JsonFields {
public:
    struct Field {
        std::string key;
        std::function<void(const JsonObjectReader&, T&)> read;
        std::function<void(Json&, const T&)> write;
    };

    JsonFields(std::initializer_list<Field> fields) : fields_(fields) {}

    T read(const JsonObjectReader& json) const {
        T out;
        for (const Field& f : fields_) f.read(json, out);
        return out;
    }
    // Throws JsonFormatError when `json` is not an object.
    T read(const Json& json) const { return read(JsonObjectReader(json)); }

    Json write(const T& value) const {
        Json out = Json::object();
        for (const Field& f : fields_) f.write(out, value);
        return out;
    }

private:
    std::vector<Field> fields_;
};

// The table of a source record; one specialisation per record, declared next
// to the record's reader.
template <class T>
const JsonFields<T>& jsonFieldsOf();

namespace json_detail {

template <class T>
struct Optional : std::false_type {
    using type = T;
};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
    using type = T;
};
template <class T>
struct Vector : std::false_type {};
template <class T>
struct Vector<std::vector<T>> : std::true_type {
    using element = T;
};

// The value of `key` for a member of type V (not optional); the caller has
// checked that the key is present and not null unless the rule reads missing as 0.
template <class V>
V readPresent(const JsonObjectReader& json, const std::string& key, JsonRule rule) {
    if constexpr (std::is_same_v<V, Json>) {
        const Json& value = json.json().at(std::string(key));
        if (rule == JsonRule::list && !value.is_array()) json.wrongType(key, "a list");
        return value;
    } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
        const Json& value = json.json().at(std::string(key));
        if (!value.is_array()) json.wrongType(key, "a list of texts");
        V out;
        for (const Json& e : value) {
            if (!e.is_string()) json.wrongType(key, "a list of texts");
            out.push_back(e.get<std::string>());
        }
        return out;
    } else if constexpr (std::is_same_v<V, std::string>) {
        return json.text(key);
    } else if constexpr (std::is_same_v<V, std::int64_t>) {
        return rule == JsonRule::numberOrText ? functions::parseInt(json, key) : json.integer(key);
    } else if constexpr (std::is_same_v<V, double>) {
        if (rule == JsonRule::numberOrText) return functions::parseDouble(json, key);
        return rule == JsonRule::anyNumber ? json.number(key) : json.real(key);
    } else if constexpr (std::is_same_v<V, bool>) {
        const auto flag = json.optionalBoolean(key);
        if (!flag) json.wrongType(key, "true or false");
        return *flag;
    } else if constexpr (std::is_same_v<V, store::DateTime>) {
        return json.isoDateTime(key);
    } else if constexpr (Vector<V>::value) {
        using E = typename Vector<V>::element;
        return json.each<E>(key, [](const JsonObjectReader& item) { return jsonFieldsOf<E>().read(item); });
    } else {
        return jsonFieldsOf<V>().read(json.object(key));
    }
}

template <class V>
Json writeValue(const V& v) {
    if constexpr (Optional<V>::value) {
        return v ? writeValue(*v) : Json(nullptr);
    } else if constexpr (std::is_same_v<V, store::DateTime>) {
        return isoText(v);
    } else if constexpr (std::is_same_v<V, Json> || std::is_same_v<V, std::string> || std::is_arithmetic_v<V>) {
        return Json(v);
    } else if constexpr (Vector<V>::value) {
        Json out = Json::array();
        for (const auto& e : v) out.push_back(writeValue(e));
        return out;
    } else {
        return jsonFieldsOf<V>().write(v);
    }
}

}  // namespace json_detail

template <class T, class M>
typename JsonFields<T>::Field jsonField(std::string key, M T::*member, JsonRule rule = JsonRule::strict) {
    auto read = [key, member, rule](const JsonObjectReader& json, T& out) {
        using V = typename json_detail::Optional<M>::type;
        if constexpr (json_detail::Optional<M>::value) {
            if (rule == JsonRule::numberOrText && !json_detail::Vector<V>::value) {
                out.*member = json_detail::readPresent<V>(json, key, rule);
            } else if (json.has(key) || rule == JsonRule::required) {
                out.*member = json_detail::readPresent<V>(json, key, rule);  // a missing required key throws
            } else if constexpr (json_detail::Vector<V>::value) {
                if (rule == JsonRule::list)
                    out.*member = std::nullopt;
                else
                    out.*member = V{};
            } else {
                out.*member = std::nullopt;
            }
        } else if ((rule == JsonRule::orDefault || (rule == JsonRule::list && std::is_same_v<V, Json>)) &&
                   !json.has(key)) {
            if constexpr (std::is_same_v<V, Json>)
                out.*member = Json::array();
            else
                out.*member = V{};
        } else {
            out.*member = json_detail::readPresent<V>(json, key, rule);
        }
    };
    auto write = [key, member](Json& json, const T& value) { json[key] = json_detail::writeValue(value.*member); };
    return {key, std::move(read), std::move(write)};
}

}  // namespace tuvek
