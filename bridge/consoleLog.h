// Whole lines on standard output and standard error from any thread. Nothing
// written here may carry a password, user name or connection string.
#pragma once

#include <string>
#include <string_view>

namespace bridge::console {

// Writes line and a line break, flushed, never interleaved with another line.
// line may hold several lines joined by '\n'; they stay together.
void out(std::string_view line);
void err(std::string_view line);

// The local date and time as "2024/01/31 10:15:00".
std::string localStamp();

}  // namespace bridge::console
