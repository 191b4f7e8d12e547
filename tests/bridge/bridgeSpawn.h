// Starting the built bridge program, without gtest, so that the benchmark
// starts it the same way as the tests.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace bridge::test {

// 127.0.0.1 at port; port 0 lets bind pick one.
sockaddr_in loopbackAddress(int port);

// A loopback port that nothing listens on at the moment of asking.
int freePort();

// Starts TUVEK_BRIDGE_BINARY with this process's environment, its PORT
// replaced by portValue, or removed when none; standard input from /dev/null,
// output and errors into the files named. -1 when it could not be started.
pid_t spawnBridge(const std::optional<std::string>& portValue, const std::string& outPath,
                  const std::string& errPath);

}  // namespace bridge::test
