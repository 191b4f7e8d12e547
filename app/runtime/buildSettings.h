#pragma once

#include <string>
#include <string_view>

namespace tuvek {

// Value of a build setting (see app/buildSettings.cmake): the environment
// variable of the same name when set and non-empty, else the value the build
// was configured with. An unknown name is a programming error (std::logic_error).
std::string buildSetting(std::string_view name);

// The configured value alone, ignoring the environment.
std::string builtInSetting(std::string_view name);

}  // namespace tuvek
