/*
 * Counts runs through tokens: begin() adds one, and the last copy of a token to go takes it off
 * again. When the count reaches zero, idle() is queued, which also ends a waiting waitForIdle().
 */
#include "third_party_integration/runTracker.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

namespace tuvek {

std::shared_ptr<void> RunTracker::begin() {
    ++running_;
    // The pointer is null on purpose: a shared_ptr runs its deleter even then, and only that call
    // matters.
    return std::shared_ptr<void>(nullptr, [this](void*) { end(); });
}

bool RunTracker::waitForIdle(std::chrono::milliseconds timeout) {
    if (running_ == 0) return true;
    QEventLoop loop;
    QObject::connect(this, &RunTracker::idle, &loop, &QEventLoop::quit);
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    guard.start(timeout);
    while (running_ != 0 && !timedOut) loop.exec();
    return running_ == 0;
}

void RunTracker::end() {
    --running_;
    // Tokens die inside coroutine frames: announce from the event loop instead.
    if (running_ == 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again because a new run may have begun before this queued call.
                if (running_ == 0) Q_EMIT idle();
            },
            Qt::QueuedConnection);
}

}  // namespace tuvek
