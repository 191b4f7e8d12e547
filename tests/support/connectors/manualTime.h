#pragma once

// Time that a test sets and a schedule that a test fires.

#include "runtime/clock.h"
#include "support/qt/manualTimer.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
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

// This computer's zone for one test; the test mains' zone again after it.
class LocalZone {
public:
    explicit LocalZone(const char* zone) { set(zone); }
    ~LocalZone() { set("Etc/GMT-1"); }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    static void set(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
};

}  // namespace tuvek::testing
