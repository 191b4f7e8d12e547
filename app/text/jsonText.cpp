#include "text/jsonText.h"

#include "text/numberText.h"

#include <cmath>

namespace tuvek {

namespace {

// One serializer for the whole text: a dump() for each key and scalar would
// build a serializer (and look the locale up) every time.
template <class Json>
class TextWriter {
public:
    explicit TextWriter(std::string& out)
        : out_(out), json_(nlohmann::detail::output_adapter<char, std::string>(out), ' ') {}

    void append(const Json& v) {
        switch (v.type()) {
        case nlohmann::detail::value_t::object: {
            out_ += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out_ += ',';
                first = false;
                key_.template get_ref<std::string&>() = it.key();  // keeps its buffer
                json_.dump(key_, false, false, 0);
                out_ += ':';
                append(it.value());
            }
            out_ += '}';
            return;
        }
        case nlohmann::detail::value_t::array: {
            out_ += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out_ += ',';
                first = false;
                append(e);
            }
            out_ += ']';
            return;
        }
        case nlohmann::detail::value_t::number_float: {
            const double d = v.template get<double>();
            out_ += std::isfinite(d) ? doubleText(d) : "null";
            return;
        }
        default:
            json_.dump(v, false, false, 0);
        }
    }

private:
    std::string& out_;  // the serializer appends to it directly, unbuffered
    nlohmann::detail::serializer<Json> json_;
    Json key_ = std::string();
};

}  // namespace

std::string jsonText(const nlohmann::ordered_json& value) {
    std::string out;
    TextWriter<nlohmann::ordered_json>(out).append(value);
    return out;
}

std::string jsonText(const nlohmann::json& value) {
    std::string out;
    TextWriter<nlohmann::json>(out).append(value);
    return out;
}

}  // namespace tuvek
