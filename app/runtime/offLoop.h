#pragma once

// Work that touches no store, widget or other object of the event loop, moved
// off it: `OffLoop<R> job(f); R r = co_await job;` runs f on a pool thread and
// resumes the coroutine on the event loop with what f returned (or rethrows
// what it threw). f must own everything it reads.

#include "runtime/namedAwaiter.h"
#include "runtime/resumeLater.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>

namespace tuvek {

// Runs `job` on the pool kept for such work (half the cores, at least two threads).
void runOffLoop(std::function<void()> job);

template <class R>
class OffLoop : public NamedAwaiter<OffLoop<R>> {
public:
    explicit OffLoop(std::function<R()> job) : job_(std::move(job)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        runOffLoop([this, handle] {
            try {
                result_.emplace(job_());
            } catch (...) {
                error_ = std::current_exception();
            }
            // The posted event orders these writes before the resumed reads.
            resumeLater(handle);
        });
    }
    R await_resume() {
        if (error_) std::rethrow_exception(error_);
        return std::move(*result_);
    }

private:
    std::function<R()> job_;
    std::optional<R> result_;
    std::exception_ptr error_;
};

}  // namespace tuvek
