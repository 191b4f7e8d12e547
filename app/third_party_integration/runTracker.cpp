#include "third_party_integration/runTracker.h"

#include <QMetaObject>

namespace tuvek {

std::shared_ptr<void> RunTracker::begin() {
    ++running_;
    return std::shared_ptr<void>(nullptr, [this](void*) { end(); });
}

void RunTracker::end() {
    --running_;
    // Tokens die inside coroutine frames: announce from the event loop instead.
    if (running_ == 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (running_ == 0) Q_EMIT idle();
            },
            Qt::QueuedConnection);
}

}  // namespace tuvek
