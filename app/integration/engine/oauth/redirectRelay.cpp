/*
 * Passes a redirect that one of the app's own servers received to the sign-in waiting on that
 * port. nextRedirect() registers a Waiting in waiting_ and suspends; deliver(), giveUp(), the
 * optional limit and the end of serving each call its finish(), and the first call decides the
 * outcome. The coroutine then resumes from the event loop, removes its entry, and returns the
 * query or throws the failure text.
 */
#include "integration/engine/oauth/redirectRelay.h"

#include "runtime/namedAwaiter.h"
#include "runtime/resumeLater.h"

#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tuvek {

// One sign-in waiting for its redirect.
struct RedirectRelay::Waiting {
    std::optional<QueryMap> query;
    std::string failure = "The sign-in was not completed in the browser in time; it was given up.";
    QTimer limit;
    std::coroutine_handle<> handle;  // the awaiting sign-in, once suspended
    bool over = false;

    Waiting() {
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [this] { finish(); });
    }
    // The sign-in resumes from the event loop: it drops this object then.
    void finish() {
        if (over) return;
        over = true;
        limit.stop();
        // The handle is cleared as it is handed over, so the coroutine is resumed once. It is null
        // if the wait ends before suspension; await_ready() then skips the suspension.
        if (handle) resumeLater(std::exchange(handle, {}));
    }
};

namespace {

// Suspends until the wait is over.
struct WaitOver : NamedAwaiter<WaitOver> {
    explicit WaitOver(bool& over, std::coroutine_handle<>& handle) : over_(over), handle_(handle) {}
    bool await_ready() const { return over_; }
    void await_suspend(std::coroutine_handle<> handle) { handle_ = handle; }
    void await_resume() const {}

private:
    bool& over_;
    std::coroutine_handle<>& handle_;
};

}  // namespace

void RedirectRelay::setServing(quint16 port, bool serving) {
    if (serving) {
        serving_.insert(port);
        return;
    }
    serving_.erase(port);
    if (const auto it = waiting_.find(port); it != waiting_.end()) {
        // The text must be set before finish(). If a query was already delivered it has no effect,
        // as nextRedirect() looks at the query first.
        it->second->failure = "The local server that was to take the sign-in's redirect on port " +
                              std::to_string(port) + " stopped.";
        it->second->finish();
    }
}

void RedirectRelay::giveUp(quint16 port) {
    if (const auto it = waiting_.find(port); it != waiting_.end()) it->second->finish();
}

QCoro::Task<QueryMap> RedirectRelay::nextRedirect(quint16 port, std::optional<std::chrono::milliseconds> limit) {
    if (waiting_.count(port))
        throw std::runtime_error("Another sign-in already waits for a redirect on port " + std::to_string(port) + ".");
    auto waiting = std::make_unique<Waiting>();
    // The map only borrows the pointer; the object belongs to this coroutine's frame.
    waiting_[port] = waiting.get();
    if (limit) waiting->limit.start(*limit);
    WaitOver over(waiting->over, waiting->handle);
    co_await over;
    // Erased before the throw, so the port is free for another sign-in after either outcome and no
    // dangling pointer stays behind.
    waiting_.erase(port);
    if (!waiting->query) throw std::runtime_error(waiting->failure);
    co_return *waiting->query;
}

bool RedirectRelay::deliver(quint16 port, const QByteArray& target) {
    const auto it = waiting_.find(port);
    // A finished wait keeps its entry until the coroutine resumes; checking `over` stops a second
    // redirect from replacing the first query in that gap.
    if (it == waiting_.end() || it->second->over) return false;
    it->second->query = decodeQuery(target);
    it->second->finish();
    return true;
}

}  // namespace tuvek
