#pragma once

// How long a test waits for an event before it calls the wait a hang. Waits
// follow events (a run's end, a reply, a signal); this bound is only there so
// a stuck test fails with a message instead of at ctest's timeout, and is far
// beyond what a busy machine under the sanitizers makes of any wait here.

#include <chrono>

namespace tuvek::testing {

inline constexpr std::chrono::milliseconds kHangWatchdog = std::chrono::minutes(3);
inline constexpr int kHangWatchdogMs = static_cast<int>(kHangWatchdog.count());

}  // namespace tuvek::testing
