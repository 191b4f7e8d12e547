#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tuvek::store {

// Runs a task later: on the store's event-loop thread (the store's executor,
// callable from any thread), or on a worker thread (a pool's submit).
using Executor = std::function<void(std::function<void()>)>;

// A few background threads for blocking or heavy work kept off the event
// loop: the store's syncs (each box has a few in flight at most, so the syncs
// of a box and of different boxes run side by side and share the file
// system's commit) and the intake's parsing.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();  // runs what is queued, then joins
    void submit(std::function<void()> job);

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tuvek::store
