// Runs the built bridge program as a child process on a free loopback port and
// talks HTTP to it.
#pragma once

#include "bridge/bridgeSpawn.h"
#include "support/watchdog.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

namespace bridge::test {

struct Answer {
    int status = -1;  // -1: no HTTP answer
    std::string body;
    std::string date;  // its Date header
};

class BridgeProcess {
public:
    // Starts the bridge with PORT set to portValue, or without PORT when none.
    explicit BridgeProcess(std::optional<std::string> portValue);
    ~BridgeProcess();
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;

    // Starts a bridge on a free port and waits until it listens; retries when
    // another process took the port in between. Fails the test otherwise.
    static std::unique_ptr<BridgeProcess> startOnFreePort();

    // True once the bridge has said it listens; false when it ended or time ran out.
    bool waitListening(std::chrono::milliseconds limit = tuvek::testing::kHangWatchdog);
    // The exit status once the process has ended within the limit.
    std::optional<int> waitExit(std::chrono::milliseconds limit = tuvek::testing::kHangWatchdog);

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string output() const;  // standard output so far
    std::string errors() const;  // standard error so far

    Answer get(const std::string& path, const std::map<std::string, std::string>& headers = {}) const;
    Answer post(const std::string& path, const std::string& body,
                const std::string& contentType = "application/json") const;
    // POSTs {"query": query, "args": args} to execute; no "args" key when args is null.
    Answer execute(const std::string& query, const nlohmann::json& args = nullptr) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string outPath_;
    std::string errPath_;
    std::optional<int> exitStatus_;
};

// Connection settings of a test database from the environment that
// scripts/testDatabases.sh exports.
struct TestDatabase {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    std::string db;
    std::string otherDb;
};

// None when the variables are unset (the caller skips); fails the test when
// the database start itself reported an error.
std::optional<TestDatabase> testDatabase(const std::string& prefix);

// A connect body for the bridge.
std::string connectBody(const TestDatabase& db, const std::string& databaseType, const std::string& params = "");

// On a connected bridge: `table` (i, t) holding (1, 'a'), (2, 'b'); a NUL in a
// query or in a text argument (bound as `placeholder`) is refused with 400 and
// a lone "error" before it reaches the database.
// On a connected bridge: `query` answers 200, dated by the database's clock,
// in UTC, between when it was asked and when it came.
void expectDatedAsItComes(const BridgeProcess& bridge, const std::string& query);

// On a connected bridge whose sessions `setZone` puts in a zone far from
// UTC: a query's answer is dated by the database's clock, in UTC, between
// when it was asked and when it came.
void expectTheDatabasesClockInTheDate(const BridgeProcess& bridge, const std::string& setZone);

void expectNulRefusedBeforeTheDatabase(const BridgeProcess& bridge, const std::string& table,
                                       const std::string& placeholder);

}  // namespace bridge::test
