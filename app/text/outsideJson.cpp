
#include "text/outsideJson.h"
#include <string>

namespace tuvek {

JsonTooDeepError::JsonTooDeepError()
    : std::runtime_error("JSON is nested more than " + std::to_string(kMaxJsonDepth) + " levels deep.") {}

nlohmann::ordered_json parseOutsideJson(std::string_view text) {
    using Json = nlohmann::ordered_json;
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
