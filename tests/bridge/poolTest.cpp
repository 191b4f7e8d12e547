// The pool's limits and its handling of dead connections, with fake sessions.
#include "database/pool.h"
#include "support/watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace bridge::database {
namespace {

struct Counters {
    std::atomic<int> opened{0};
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::atomic<int> runs{0};
};

// Behaviour of the next sessions to be opened, set by each test.
struct Script {
    bool deadWhenIdle = false;   // alive() says false
    bool failNotSent = false;    // run() throws as if the server were gone before sending
    bool failSent = false;       // run() throws after the statement was sent
    std::chrono::milliseconds work{0};
    int holdUntilRunning = 0;    // run() waits (the hang watchdog at most) until this many run at once
};

class FakeSession final : public Session {
public:
    FakeSession(Counters& c, Script s) : c_(c), s_(s) {}
    bool alive() override { return !s_.deadWhenIdle; }
    bool broken() const override { return broken_; }
    void run(const std::string&, std::span<const SqlValue>, ResultSink& sink) override {
        ++c_.runs;
        if (s_.failNotSent) {
            broken_ = true;
            throw DatabaseError("server closed the connection", true);
        }
        if (s_.failSent) throw DatabaseError("statement failed");
        const int now = ++c_.running;
        int seen = c_.mostRunning.load();
        while (now > seen && !c_.mostRunning.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(s_.work);
        // Held until the wanted overlap is reached, so a loaded machine that
        // starts the threads slowly cannot let one session serve two of them.
        const auto limit = std::chrono::steady_clock::now() + tuvek::testing::kHangWatchdog;
        while (c_.mostRunning.load() < s_.holdUntilRunning && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --c_.running;
        sink.columns({});
    }

private:
    Counters& c_;
    Script s_;
    bool broken_ = false;
};

struct CountingSink final : ResultSink {
    int results = 0;
    void columns(std::vector<Column>) override { ++results; }
    void row(std::span<const Cell>) override {}
};

class BridgePool : public ::testing::Test {
protected:
    Pool makePool(std::size_t maxOpen = 10) {
        return Pool(
            [this] {
                ++counters.opened;
                if (openFailures > 0) {
                    --openFailures;
                    throw DatabaseError("connection refused");
                }
                return std::make_unique<FakeSession>(counters, next);
            },
            maxOpen, maxOpen);
    }
    void run(Pool& pool) {
        CountingSink sink;
        pool.execute("SELECT 1", {}, sink);
        EXPECT_EQ(sink.results, 1);
    }

    Counters counters;
    Script next;
    int openFailures = 0;
};

TEST_F(BridgePool, FifteenAtOnceShareTenSessions) {
    next.holdUntilRunning = 10;
    Pool pool = makePool();
    std::vector<std::thread> threads;
    for (int i = 0; i < 15; ++i) threads.emplace_back([&] { run(pool); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counters.runs, 15);
    EXPECT_EQ(counters.mostRunning, 10);
    EXPECT_EQ(counters.opened, 10);
    EXPECT_EQ(pool.openCount(), 10u);
    EXPECT_EQ(pool.idleCount(), 10u);
}

TEST_F(BridgePool, SessionClosedWhileIdleIsReplaced) {
    next.deadWhenIdle = true;
    Pool pool = makePool();
    pool.ping();
    next.deadWhenIdle = false;
    run(pool);
    EXPECT_EQ(counters.opened, 2);
    EXPECT_EQ(pool.openCount(), 1u);
}

TEST_F(BridgePool, StatementThatNeverReachedTheServerRunsOnceMoreOnAFreshSession) {
    next.failNotSent = true;
    Pool pool = makePool();
    pool.ping();
    next.failNotSent = false;
    run(pool);
    EXPECT_EQ(counters.runs, 2);
    EXPECT_EQ(pool.openCount(), 1u);
}

TEST_F(BridgePool, StatementThatWasSentIsNotRunAgain) {
    next.failSent = true;
    Pool pool = makePool();
    CountingSink sink;
    EXPECT_THROW(pool.execute("UPDATE t SET n = n + 1", {}, sink), DatabaseError);
    EXPECT_EQ(counters.runs, 1);
    EXPECT_EQ(pool.openCount(), 1u);  // the session itself is still fine
}

TEST_F(BridgePool, FailedOpenGivesItsSlotBack) {
    openFailures = 1;
    Pool pool = makePool(1);
    EXPECT_THROW(pool.ping(), DatabaseError);
    EXPECT_EQ(pool.openCount(), 0u);
    run(pool);  // would wait forever if the slot were lost
    EXPECT_EQ(pool.openCount(), 1u);
}

}  // namespace
}  // namespace bridge::database
