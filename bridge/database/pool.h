// A bounded pool of sessions of one engine, safe for concurrent use.
#pragma once

#include "database/session.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace bridge::database {

class Pool {
public:
    // Opens a new session or throws DatabaseError. Called without the pool's lock.
    using Opener = std::function<std::unique_ptr<Session>()>;

    Pool(Opener opener, std::size_t maxOpen, std::size_t maxIdle);
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Makes sure the server can be reached: opens a session (or reuses an idle
    // one) and keeps it idle. Throws DatabaseError.
    void ping();

    // Runs one statement on a session of the pool; waits while maxOpen sessions
    // are busy. A session found dead is replaced by a fresh one, and a statement
    // that never reached a dead server is run once more on a fresh session.
    void execute(const std::string& query, std::span<const SqlValue> args, ResultSink& sink);

    std::size_t openCount() const;
    std::size_t idleCount() const;

private:
    class Lease;

    std::unique_ptr<Session> acquire();
    void release(std::unique_ptr<Session> session);
    std::unique_ptr<Session> openCounted();

    Opener opener_;
    const std::size_t maxOpen_;
    const std::size_t maxIdle_;

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Session>> idle_;
    std::size_t open_ = 0;  // sessions in use, idle or being opened
};

}  // namespace bridge::database
