#pragma once

// Small pieces of the source records' fromJson/toJson: a nested record that may
// be absent, and the values written back with null for what is absent.

#include "models/jsonReader.h"

#include <optional>
#include <string_view>
#include <vector>

namespace tuvek::recordJson {

// T::fromJson of the object at `key`; none when it is absent or null.
template <class T>
std::optional<T> record(const JsonObjectReader& json, std::string_view key) {
    const auto object = json.optionalObject(key);
    if (!object) return std::nullopt;
    return T::fromJson(*object);
}

template <class T>
Json orNull(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

template <class T>
Json recordOrNull(const std::optional<T>& v) {
    return v ? v->toJson() : Json(nullptr);
}

template <class T>
Json list(const std::vector<T>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(item.toJson());
    return out;
}

}  // namespace tuvek::recordJson
