#pragma once

// The one application-wide scheduler of the configured connector. It keeps the
// fetch window: every expiry hands the tick the window of the period that has
// just ended, then moves the window on by one period. An expiry more than a
// period late (after a sleep, or a clock put forward) hands a window that
// reaches the current minute, and the next one starts there. A run that left
// more to read asks for a follow-up: one tick more, off the period's grid,
// with the window last handed.
//
// Threading: the event-loop thread only. main makes one and hands it to the
// engine; a test makes its own over a ManualPeriodicTimer.

#include "runtime/clock.h"
#include "runtime/periodicTimer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tuvek {

// [previousScheduledTime, nextScheduledTime]: local times.
struct ScheduleWindow {
    store::DateTime previousScheduledTime;
    store::DateTime nextScheduledTime;
    friend bool operator==(const ScheduleWindow&, const ScheduleWindow&) = default;
};

// `t` cut to the start of its minute, in its own zone.
store::DateTime startOfMinute(const store::DateTime& t);

class IntegrationTimer {
public:
    // The tick of the running connector; called without waiting, with the
    // window as it stood when the timer fired.
    using Tick = std::function<void(const ScheduleWindow&)>;

    explicit IntegrationTimer(const Clock& clock,
                              std::unique_ptr<PeriodicTimer> timer = std::make_unique<QtPeriodicTimer>());

    // The period; the window becomes [the current minute, that + period].
    // Throws std::invalid_argument for a period of 0 or less.
    void setDuration(std::chrono::milliseconds period);

    // Sets the running flag. Without a period it prints a line for the
    // developer and starts nothing; otherwise it (re)starts the one periodic
    // timer with `tick`.
    void startTimer(Tick tick);

    // Cancels the periodic timer and clears the running flag; the window stays.
    void stopTimer();

    bool isRunning() const { return running_; }
    std::optional<ScheduleWindow> window() const { return window_; }

    // A run of the window starting at `start` failed as a whole: the next
    // window starts there (or earlier, when it already does), so its records
    // are read again. The queue takes a number once, so reading twice is safe.
    // Held in memory only: the sources that read a window keep where they
    // stand in their record instead (WindowReach).
    void readAgainFrom(const store::DateTime& start);

    // A run left more to read: one tick more at `at` (at once when that has
    // passed), with the window last handed (at the start: the window the run
    // at start was given), unless the period's next expiry comes first; of
    // two asked, the sooner holds. Nothing while the timer is not running.
    void followUp(const store::DateTime& at);
    // When the follow-up asked for is due; none when none is pending (an
    // expiry of the period ends it).
    std::optional<store::DateTime> followUpAt() const { return followUpAt_; }

private:
    void expire();
    void followUpExpire();

    const Clock& clock_;
    std::unique_ptr<PeriodicTimer> timer_;
    std::optional<ScheduleWindow> window_;
    std::optional<ScheduleWindow> handed_;  // the window last handed to a tick
    std::optional<store::DateTime> followUpAt_;
    store::DateTime lastExpiry_;  // the clock at the last expiry, or when the period was set
    std::optional<std::chrono::milliseconds> duration_;
    Tick tick_;
    bool running_ = false;
};

}  // namespace tuvek
