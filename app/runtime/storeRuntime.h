#pragma once

// Glue between the record store and the Qt event loop.

#include "runtime/namedAwaiter.h"
#include "store/store.h"

#include <coroutine>
#include <exception>
#include <vector>

namespace tuvek {

// Runs store callbacks on the thread of the QCoreApplication (callable from any thread).
store::Executor qtExecutor();

// auto f = flushed(box); co_await f; (or flushed(a, b)): resumes on the event loop once every
// frame written to the boxes so far is on stable storage; rethrows the first
// failed sync. The boxes sync side by side; concurrent awaiters of one box share
// one sync. The boxes must stay open until it resumes.
class BoxFlush : public NamedAwaiter<BoxFlush> {
public:
    explicit BoxFlush(std::vector<store::Box*> boxes) : boxes_(std::move(boxes)) {}
    bool await_ready() const noexcept { return boxes_.empty(); }
    void await_suspend(std::coroutine_handle<> handle) {
        pending_ = boxes_.size();
        // Box::flush never calls back inside itself: no callback runs before this loop ends.
        for (store::Box* box : boxes_) {
            box->flush([this, handle](std::exception_ptr e) {
                if (e && !error_) error_ = e;
                if (--pending_ == 0) handle.resume();
            });
        }
    }
    void await_resume() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::vector<store::Box*> boxes_;
    std::size_t pending_ = 0;
    std::exception_ptr error_;
};

template <class... More>
BoxFlush flushed(store::Box& box, More&... more) {
    return BoxFlush({&box, &more...});
}

}  // namespace tuvek
