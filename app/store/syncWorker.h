#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tuvek::store {

// One background thread that runs blocking syncs off the event loop, in order.
class SyncWorker {
public:
    SyncWorker();
    ~SyncWorker();  // runs what is queued, then joins
    void submit(std::function<void()> job);

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tuvek::store
