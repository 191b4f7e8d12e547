#include "runtime/periodicTimer.h"

#include <algorithm>

namespace tuvek {

namespace {

// What one QTimer interval may hold, with room to spare.
constexpr std::chrono::milliseconds kLongestStep = std::chrono::hours(24);

}  // namespace

QtPeriodicTimer::QtPeriodicTimer() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { onTimeout(); });
    once_.setTimerType(Qt::PreciseTimer);
    once_.setSingleShot(true);
    QObject::connect(&once_, &QTimer::timeout, [this] {
        // Moved out first: the callback may ask for the next one.
        auto callback = std::move(onceExpiry_);
        onceExpiry_ = nullptr;
        if (active_ && callback) callback();
    });
}

void QtPeriodicTimer::start(std::chrono::milliseconds period, std::function<void()> onExpiry) {
    stop();
    period_ = period;
    onExpiry_ = std::move(onExpiry);
    clock_.start();
    due_ = period;
    active_ = true;
    arm();
}

void QtPeriodicTimer::stop() {
    timer_.stop();
    once_.stop();
    onceExpiry_ = nullptr;
    active_ = false;
}

void QtPeriodicTimer::once(std::chrono::milliseconds delay, std::function<void()> onExpiry) {
    if (!active_) return;
    onceExpiry_ = std::move(onExpiry);
    once_.start(std::clamp(delay, std::chrono::milliseconds(0), kLongestStep));
}

void QtPeriodicTimer::arm() {
    const std::chrono::milliseconds remaining = due_ - std::chrono::milliseconds(clock_.elapsed());
    timer_.start(std::clamp(remaining, std::chrono::milliseconds(0), kLongestStep));
}

void QtPeriodicTimer::onTimeout() {
    if (!active_) return;
    if (std::chrono::milliseconds(clock_.elapsed()) < due_) {
        arm();  // a step of a long period, or an early wake-up
        return;
    }
    due_ += period_;
    arm();
    // Last: the callback may stop or restart this timer.
    auto callback = onExpiry_;
    callback();
}

}  // namespace tuvek
