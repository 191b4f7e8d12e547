#pragma once

// Time that a test sets and a schedule that a test fires.

#include "runtime/clock.h"
#include "runtime/integrationTimer.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace tuvek::testing {

// A local time ("2024-05-20T10:07:42" in the test zone) as the store keeps it.
store::DateTime localTime(std::string_view iso);

class ManualClock final : public Clock {
public:
    explicit ManualClock(store::DateTime t = localTime("2024-05-20T10:07:42")) : t(t) {}
    store::DateTime now() const override { return t; }
    void set(std::string_view iso) { t = localTime(iso); }
    store::DateTime t;
};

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
