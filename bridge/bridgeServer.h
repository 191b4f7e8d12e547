// The HTTP side of the bridge: routes, request log, fault recovery and the
// listening socket.
#pragma once

#include "databaseConnection.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace bridge {

inline constexpr int kDefaultPort = 8080;
inline constexpr int kListenFailureExit = 2;
// The largest request body taken (16 MiB); a larger one is answered 413.
inline constexpr std::size_t kMaxRequestBody = 16 * 1024 * 1024;

// The port that PORT names: 8080 when unset or empty, none when it is not a
// port number.
std::optional<int> portFromEnvironment(const char* value);

// A Host header that names this machine's loopback. Pages in a browser that
// reach us through a rebound DNS name carry their own host name and are refused.
bool isLoopbackHost(std::string_view host);

// Serves until the process is killed. Returns the exit status when it cannot
// listen (kListenFailureExit), after writing why on standard error.
int serve(Database& db, const char* portVariable);

}  // namespace bridge
