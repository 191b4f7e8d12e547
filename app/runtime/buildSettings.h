#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tuvek {

// The build settings (see app/buildSettings.cmake) as one value: read once at
// start-up and handed to what needs them, so nothing reads the environment at
// its place of use and a test hands in its own values.
class BuildSettings {
public:
    // The values the build was configured with.
    static BuildSettings builtIn();
    // Each setting's environment variable of the same name when set and
    // non-empty, else its configured value.
    static BuildSettings fromEnvironment();

    // An unknown name is a programming error (std::logic_error).
    const std::string& get(std::string_view name) const;
    // A whole number of seconds, at least `least`; `fallback` when the value
    // is not a number.
    int seconds(std::string_view name, int fallback, int least = 1) const;
    // Replaces one value (tests, staging); an unknown name throws std::logic_error.
    BuildSettings& set(std::string_view name, std::string value);

private:
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace tuvek
