#pragma once

// The periodic timer seam: what every service with a period of its own (the
// connector schedule, the probe, the live check) runs on. Tests hand in a
// timer they fire by hand (tests/support/qt/manualTimer.h).
//
// Threading: the event-loop thread only.

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tuvek {

// Calls back once per period until stopped. Starting again replaces the running
// period and callback, so there is never more than one.
class PeriodicTimer {
public:
    virtual ~PeriodicTimer() = default;
    virtual void start(std::chrono::milliseconds period, std::function<void()> onExpiry) = 0;
    // Stops the period and cancels the expiry once() asked for.
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // One expiry of its own, `delay` from now, besides the period's (whose
    // grid stays), calling `onExpiry`; asking again replaces the one pending.
    // Only while the period runs.
    virtual void once(std::chrono::milliseconds delay, std::function<void()> onExpiry) = 0;
};

// A precise Qt timer measured against the monotonic clock: expiries stay on the
// grid of the start time, and periods longer than a QTimer can hold (about 24
// days) are waited for in steps.
class QtPeriodicTimer final : public PeriodicTimer {
public:
    QtPeriodicTimer();
    void start(std::chrono::milliseconds period, std::function<void()> onExpiry) override;
    void stop() override;
    bool isActive() const override { return active_; }
    void once(std::chrono::milliseconds delay, std::function<void()> onExpiry) override;

private:
    void arm();
    void onTimeout();

    QTimer timer_;
    QTimer once_;
    std::function<void()> onceExpiry_;
    QElapsedTimer clock_;
    std::chrono::milliseconds period_{0};
    std::chrono::milliseconds due_{0};  // on clock_
    std::function<void()> onExpiry_;
    bool active_ = false;
};

}  // namespace tuvek
