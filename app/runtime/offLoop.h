#pragma once

// Work that touches no store, widget or other object of the event loop, moved
// off it: `OffLoop<R> job(f); R r = co_await job;` runs f on a pool thread and
// resumes the coroutine on the event loop with what f returned (or rethrows
// what it threw). f must own everything it reads.
//
// The jobs awaited in one event-loop turn go to the pool together, and the
// coroutines a pool thread finishes are resumed together: one hand-over each
// way per batch, not per job.

#include "runtime/namedAwaiter.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>

namespace tuvek {

namespace detail {
// One job of a batch: run() on a pool thread, then the coroutine is resumed.
struct OffLoopJob {
    virtual void run() noexcept = 0;
    std::coroutine_handle<> handle;

protected:
    ~OffLoopJob() = default;
};
// Event-loop thread: queues the job for this turn's batch.
void queueOffLoop(OffLoopJob* job);
}  // namespace detail

template <class R>
class OffLoop : public NamedAwaiter<OffLoop<R>>, private detail::OffLoopJob {
public:
    explicit OffLoop(std::function<R()> job) : job_(std::move(job)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        handle = waiting;
        detail::queueOffLoop(this);
    }
    R await_resume() {
        if (error_) std::rethrow_exception(error_);
        return std::move(*result_);
    }

private:
    void run() noexcept override {
        try {
            result_.emplace(job_());
        } catch (...) {
            error_ = std::current_exception();
        }
    }
    std::function<R()> job_;
    std::optional<R> result_;
    std::exception_ptr error_;
};

}  // namespace tuvek
