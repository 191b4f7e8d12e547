#pragma once

// Where the intake servers print their lines: one per REST request, and the
// start error of a server that could not listen.

#include <functional>
#include <string_view>

namespace tuvek {

// Called on the Qt thread with one line (no line break).
using IntakeConsole = std::function<void(std::string_view line)>;

// Prints each line to stdout.
IntakeConsole stdoutConsole();

// The prefix of a start error line, followed by the error text.
inline constexpr std::string_view kServerStartError = "Server Start  error: ";

}  // namespace tuvek
