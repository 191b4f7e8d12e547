/*
 * Counts running work through tokens and lets a coroutine wait, within a limit, for the count to
 * reach zero.
 */
#include "integration/engine/runTracker.h"

#include <QMetaObject>

#include <QCoro/QCoroSignal>

namespace tuvek {

std::shared_ptr<void> RunTracker::begin() {
    ++running_;
    // A null pointer still runs its deleter once the last copy goes; the tracker must outlive
    // every token.
    return std::shared_ptr<void>(nullptr, [this](void*) { end(); });
}

QCoro::Task<bool> RunTracker::whenIdle(std::chrono::milliseconds limit) {
    if (running_ == 0) co_return true;
    auto idle = qCoro(this, &RunTracker::idle, limit);
    co_await std::move(idle);
    co_return running_ == 0;
}

void RunTracker::end() {
    --running_;
    // Tokens die inside coroutine frames: announce from the event loop instead.
    if (running_ == 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Work may have begun since this call was queued.
                if (running_ == 0) Q_EMIT idle();
            },
            Qt::QueuedConnection);
}

}  // namespace tuvek
