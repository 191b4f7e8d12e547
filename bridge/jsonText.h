// JSON text pieces written by hand where nlohmann's tree would cost too much
// (rows of large results).
#pragma once

#include <string>
#include <string_view>

namespace bridge {

// Appends s as a JSON string literal. Bytes that are not valid UTF-8 become
// U+FFFD, so text from a database can never break an answer.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace bridge
