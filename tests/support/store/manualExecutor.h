#pragma once

#include "store/store.h"
#include "support/watchdog.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tuvek::testing {

// An event loop by hand: tasks queue up (from any thread) until the test runs them.
class ManualExecutor {
public:
    store::Executor executor() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            arrived_.notify_all();
        };
    }

    // Runs queued tasks (and those they queue) until none is left; returns how many ran.
    int runAll() {
        int n = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return n;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++n;
        }
    }

    // Runs tasks until pred() holds, waiting for tasks from other threads; false on
    // timeout, which by default is the hang watchdog.
    // pred() may watch another thread that queues nothing, so it is asked again every few ms.
    template <class Pred>
    bool runUntil(Pred pred, std::chrono::milliseconds timeout = kHangWatchdog) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            {
                std::unique_lock lock(mutex_);
                arrived_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !tasks_.empty(); });
            }
            runAll();
        }
        return true;
    }

    bool idle() {
        std::lock_guard lock(mutex_);
        return tasks_.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace tuvek::testing
