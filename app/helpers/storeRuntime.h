#pragma once

// Glue between the record store and the Qt event loop.

#include "store/store.h"

#include <coroutine>
#include <exception>

namespace tuvek {

// Runs store callbacks on the thread of the QCoreApplication (callable from any thread).
store::Executor qtExecutor();

// co_await flushed(box): resumes on the event loop once every frame written to
// the box so far is on stable storage; rethrows a failed sync. Concurrent
// awaiters share one sync. The box must stay open until it resumes.
struct BoxFlush {
    store::Box& box;
    std::exception_ptr error{};
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        box.flush([this, handle](std::exception_ptr e) {
            error = e;
            handle.resume();
        });
    }
    void await_resume() const {
        if (error) std::rethrow_exception(error);
    }
};

inline BoxFlush flushed(store::Box& box) { return BoxFlush{box}; }

}  // namespace tuvek
