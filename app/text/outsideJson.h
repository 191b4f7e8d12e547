#pragma once

// The one parser for JSON from outside the program (intake bodies, back-end
// and connector replies): a nesting limit is checked while parsing, so a
// hostile body cannot exhaust the stack of whatever walks the value later.

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace tuvek {

// Far beyond any invoice or reply this program reads.
inline constexpr int kMaxJsonDepth = 256;

class JsonTooDeepError : public std::runtime_error {
public:
    JsonTooDeepError();
};

// As nlohmann::ordered_json::parse (its parse_error for bad text), and
// JsonTooDeepError for arrays and objects nested more than kMaxJsonDepth deep.
nlohmann::ordered_json parseOutsideJson(std::string_view text);
// nullopt for any text parseOutsideJson refuses.
std::optional<nlohmann::ordered_json> tryParseOutsideJson(std::string_view text);

}  // namespace tuvek
