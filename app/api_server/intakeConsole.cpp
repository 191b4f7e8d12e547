/*
 * Writes a line and its break in one call, then flushes so it appears at once.
 */
#include "api_server/intakeConsole.h"

#include <cstdio>
#include <string>

namespace tuvek {

IntakeConsole stdoutConsole() {
    return [](std::string_view line) {
        std::string text(line);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
}

}  // namespace tuvek
