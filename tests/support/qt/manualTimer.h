#pragma once

// A schedule that a test fires.

#include "runtime/periodicTimer.h"

#include <chrono>
#include <functional>
#include <optional>

namespace tuvek::testing {

// A periodic timer that expires only when the test says so.
class ManualPeriodicTimer final : public PeriodicTimer {
public:
    void start(std::chrono::milliseconds p, std::function<void()> onExpiry) override {
        period = p;
        callback_ = std::move(onExpiry);
        active_ = true;
        ++starts;
    }
    void stop() override {
        if (active_) ++stops;
        active_ = false;
        callback_ = nullptr;
        soon.reset();
        soonCallback_ = nullptr;
    }
    void once(std::chrono::milliseconds delay, std::function<void()> onExpiry) override {
        if (!active_) return;
        soon = delay;
        soonCallback_ = std::move(onExpiry);
    }
    bool isActive() const override { return active_; }

    // One expiry; false when the timer is not running.
    bool fire() {
        if (!active_) return false;
        auto callback = callback_;
        callback();
        return true;
    }

    // The expiry once() asked for; false when none is pending.
    bool fireSoon() {
        if (!soon) return false;
        auto callback = std::move(soonCallback_);
        soon.reset();
        soonCallback_ = nullptr;
        callback();
        return true;
    }

    std::chrono::milliseconds period{0};
    int starts = 0;
    int stops = 0;
    std::optional<std::chrono::milliseconds> soon;  // the delay once() asked for, while pending

private:
    std::function<void()> callback_;
    std::function<void()> soonCallback_;
    bool active_ = false;
};

}  // namespace tuvek::testing
