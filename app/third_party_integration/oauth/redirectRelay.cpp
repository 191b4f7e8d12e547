/*
 * Lets a sign-in coroutine wait for the browser redirect that arrives on a local port, one waiter
 * per port. nextRedirect() registers a Waiting and suspends; a delivered query, the time limit or
 * the end of serving then starts its done timer, which resumes the coroutine. The result is the
 * query or an exception with the failure text.
 */
#include "third_party_integration/oauth/redirectRelay.h"

#include <QTimer>

#include <QCoro/QCoroSignal>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tuvek {

// One sign-in waiting for its redirect.
struct RedirectRelay::Waiting {
    std::optional<QueryMap> query;
    std::string failure = "The sign-in was not completed in the browser in time; it was given up.";
    QTimer limit;
    QTimer done;  // fires once from the event loop when the wait is over

    Waiting() {
        limit.setSingleShot(true);
        done.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &done, [this] { done.start(0); });
    }
    // Queued: the awaiting coroutine drops this object when it resumes.
    void finish() {
        limit.stop();
        done.start(0);
    }
};

void RedirectRelay::setServing(quint16 port, bool serving) {
    if (serving) {
        serving_.insert(port);
        return;
    }
    serving_.erase(port);
    if (const auto it = waiting_.find(port); it != waiting_.end()) {
        it->second->failure = "The local server that was to take the sign-in's redirect on port " +
                              std::to_string(port) + " stopped.";
        it->second->finish();
    }
}

QCoro::Task<QueryMap> RedirectRelay::nextRedirect(quint16 port, std::chrono::milliseconds limit) {
    if (waiting_.count(port))
        throw std::runtime_error("Another sign-in already waits for a redirect on port " + std::to_string(port) + ".");
    auto waiting = std::make_unique<Waiting>();
    // The map only borrows the object, which the coroutine owns, so the entry must be erased
    // before the coroutine ends.
    waiting_[port] = waiting.get();
    waiting->limit.start(limit);
    co_await qCoro(&waiting->done, &QTimer::timeout);
    waiting_.erase(port);
    // The query is looked at first: if the port stops serving after a delivery but before this
    // resumes, the sign-in still succeeds.
    if (!waiting->query) throw std::runtime_error(waiting->failure);
    co_return *waiting->query;
}

bool RedirectRelay::deliver(quint16 port, const QByteArray& target) {
    const auto it = waiting_.find(port);
    // An inactive limit means the wait is already over, even if the coroutine has not resumed yet,
    // so a late or second redirect is refused.
    if (it == waiting_.end() || it->second->query || !it->second->limit.isActive()) return false;
    it->second->query = decodeQuery(target);
    it->second->finish();
    return true;
}

}  // namespace tuvek
