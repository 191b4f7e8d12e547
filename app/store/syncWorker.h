#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tuvek::store {

// A few background threads that run blocking syncs off the event loop. Each
// box has a few syncs in flight at most, so the syncs of a box and of different
// boxes (the queue and its counter) run side by side and share the file
// system's commit.
class SyncWorker {
public:
    explicit SyncWorker(unsigned threads = 8);
    ~SyncWorker();  // runs what is queued, then joins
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
