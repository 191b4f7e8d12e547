#pragma once

// A schedule that a test fires.

#include "runtime/periodicTimer.h"

#include <chrono>
#include <functional>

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
    }
    bool isActive() const override { return active_; }

    // One expiry; false when the timer is not running.
    bool fire() {
        if (!active_) return false;
        auto callback = callback_;
        callback();
        return true;
    }

    std::chrono::milliseconds period{0};
    int starts = 0;
    int stops = 0;

private:
    std::function<void()> callback_;
    bool active_ = false;
};

}  // namespace tuvek::testing
