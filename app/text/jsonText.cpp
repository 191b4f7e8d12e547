#include "text/jsonText.h"

#include "text/numberText.h"

#include <cmath>

namespace tuvek {

namespace {

template <class Json>
void append(std::string& out, const Json& v) {
    switch (v.type()) {
    case nlohmann::detail::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ',';
            first = false;
            out += Json(it.key()).dump();
            out += ':';
            append(out, it.value());
        }
        out += '}';
        return;
    }
    case nlohmann::detail::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ',';
            first = false;
            append(out, e);
        }
        out += ']';
        return;
    }
    case nlohmann::detail::value_t::number_float: {
        const double d = v.template get<double>();
        out += std::isfinite(d) ? doubleText(d) : "null";
        return;
    }
    default:
        out += v.dump();
    }
}

}  // namespace

std::string jsonText(const nlohmann::ordered_json& value) {
    std::string out;
    append(out, value);
    return out;
}

std::string jsonText(const nlohmann::json& value) {
    std::string out;
    append(out, value);
    return out;
}

}  // namespace tuvek
