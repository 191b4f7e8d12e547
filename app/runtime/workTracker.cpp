/*
 * Counts work by the lifetime of shared tokens: begin() adds one, the last copy's deleter takes it
 * off through end(), and reaching zero queues the idle signal whenIdle() waits for.
 */
#include "runtime/workTracker.h"

#include <QMetaObject>
#include <QPointer>

#include <QCoro/QCoroSignal>

namespace tuvek {

std::shared_ptr<void> WorkTracker::begin() {
    ++running_;
    // The pointer is null, yet shared_ptr still runs the deleter when the last copy goes.
    return std::shared_ptr<void>(nullptr, [tracker = QPointer<WorkTracker>(this)](void*) {
        if (tracker) tracker->end();
    });
}

QCoro::Task<bool> WorkTracker::whenIdle(std::chrono::milliseconds limit) {
    if (running_ == 0) co_return true;
    auto idle = qCoro(this, &WorkTracker::idle, limit);
    co_await std::move(idle);
    // The count decides, not the signal, so a timeout gives false while work remains.
    co_return running_ == 0;
}

void WorkTracker::end() {
    --running_;
    // Tokens die inside coroutine frames: announce from the event loop instead.
    if (running_ == 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // New work may have begun since this call was queued.
                if (running_ == 0) Q_EMIT idle();
            },
            Qt::QueuedConnection);
}

}  // namespace tuvek
