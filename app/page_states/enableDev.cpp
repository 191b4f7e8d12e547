/*
 * Counts taps and clears the count when the timer started by the first tap runs out, unless enough
 * taps come first. Timer callbacks share the count, not the counter object. Ids start at 1, so 0
 * can mean that no timer is held.
 */
#include "page_states/enableDev.h"

#include <QDebug>
#include <QTimer>

namespace tuvek {

QtOneShotTimers::QtOneShotTimers() = default;
QtOneShotTimers::~QtOneShotTimers() = default;

OneShotTimers::Id QtOneShotTimers::start(std::chrono::milliseconds delay, std::function<void()> expiry) {
    const Id id = next_++;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, id, expiry = std::move(expiry)] {
        // The timer is still emitting: let it go later, then run the expiry.
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        // deleteLater() keeps the timer, and with it this running lambda and its captures, alive
        // until control returns to the event loop.
        it->second.release()->deleteLater();
        timers_.erase(it);
        expiry();
    });
    timer->start(delay);
    timers_.emplace(id, std::move(timer));
    return id;
}

void QtOneShotTimers::cancel(Id id) { timers_.erase(id); }

EnableDev::EnableDev(std::shared_ptr<OneShotTimers> timers) : timers_(std::move(timers)) {}

EnableDev::~EnableDev() {
    if (developerResetTimer_) timers_->cancel(developerResetTimer_);
}

void EnableDev::timerFunction() {
    qDebug().noquote() << "developerTapCount:" << *count_;
    if (*count_ == 0) {
        developerResetTimer_ = timers_->start(kResetWindow, [count = count_] { *count = 0; });
    }
    // Tested before the increment: the eleventh tap sees 10, cancels the reset and leaves 11.
    if (*count_ >= 10 && developerResetTimer_) {
        timers_->cancel(developerResetTimer_);
        developerResetTimer_ = 0;
    }
    ++*count_;
}

}  // namespace tuvek
