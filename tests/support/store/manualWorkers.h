#pragma once

#include "store/workerPool.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace tuvek::testing {

// Worker jobs by hand, for tests that choose the order of everything: a job
// waits until the test runs it (on the test's thread), and what a job posts
// to the event loop waits until the test delivers it, as a worker thread may
// be slow to report after its work is done. Single-threaded.
class ManualWorkers {
public:
    // The workers: a submitted job waits in queue().
    store::Executor workers() {
        return [this](std::function<void()> job) { queued_.push_back(std::move(job)); };
    }
    // The event loop as the workers reach it: what a job posts is held for
    // deliver(); anything else goes to `loop` at once.
    store::Executor loop(store::Executor loop) {
        loop_ = loop;
        return [this, loop](std::function<void()> task) {
            if (running_) {
                running_->push_back(std::move(task));
                return;
            }
            loop(std::move(task));
        };
    }

    std::size_t queued() const { return queued_.size(); }
    // Runs the i-th queued job; what it posts is held as the last of held().
    void run(std::size_t i = 0) {
        std::function<void()> job = std::move(queued_.at(i));
        queued_.erase(queued_.begin() + static_cast<std::ptrdiff_t>(i));
        std::vector<std::function<void()>> posts;
        running_ = &posts;
        job();
        running_ = nullptr;
        held_.push_back(std::move(posts));
    }
    // Jobs that ran and whose reports wait.
    std::size_t held() const { return held_.size(); }
    // Hands the reports of the i-th held job to the loop.
    void deliver(std::size_t i = 0) {
        std::vector<std::function<void()>> posts = std::move(held_.at(i));
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& task : posts) loop_(std::move(task));
    }
    // Runs the first queued job and hands its reports on at once.
    void runAndDeliver() {
        run(0);
        deliver(held_.size() - 1);
    }
    bool idle() const { return queued_.empty() && held_.empty(); }
    // Forgets every job and report (a crash).
    void drop() {
        queued_.clear();
        held_.clear();
    }
private:
    std::deque<std::function<void()>> queued_;
    std::deque<std::vector<std::function<void()>>> held_;
    std::vector<std::function<void()>>* running_ = nullptr;
    store::Executor loop_;
};

}  // namespace tuvek::testing
