
#include "text/outsideJson.h"
#include <string>

namespace tuvek {

JsonTooDeepError::JsonTooDeepError()
    : std::runtime_error("JSON is nested more than " + std::to_string(kMaxJsonDepth) + " levels deep.") {}

namespace {

// Whether the parser could meet arrays and objects nested deeper than `limit`
// before the text ends or stops being JSON: brackets outside strings. This is
// exact up to the first syntax error, after which the parser stops reading.
bool mayNestDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > limit) return true;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return false;
}

}  // namespace

nlohmann::ordered_json parseOutsideJson(std::string_view text) {
    using Json = nlohmann::ordered_json;
    // Text that cannot reach the limit takes the plain parser, which is about
    // twice as fast as one that calls back for every value.
    if (!mayNestDeeperThan(text, kMaxJsonDepth)) return Json::parse(text.begin(), text.end());
    // `depth` counts the containers around the one that starts.
    const auto limit = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth)
            throw JsonTooDeepError();
        return true;
    };
    return Json::parse(text.begin(), text.end(), limit);
}

std::optional<nlohmann::ordered_json> tryParseOutsideJson(std::string_view text) {
    try {
        return parseOutsideJson(text);
    } catch (const nlohmann::ordered_json::exception&) {
        return std::nullopt;
    } catch (const JsonTooDeepError&) {
        return std::nullopt;
    }
}

}  // namespace tuvek
