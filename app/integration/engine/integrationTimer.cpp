#include "integration/engine/integrationTimer.h"

#include "text/isoTime.h"

#include <QDebug>

#include <exception>
#include <stdexcept>

namespace tuvek {

store::DateTime startOfMinute(const store::DateTime& t) {
    CivilTime fields = civilTime(t);
    fields.second = 0;
    fields.microsecond = 0;
    if (auto cut = fromCivil(fields, t.isUtc)) return *cut;
    // A minute that a clock change skips: cut the instant instead.
    const std::int64_t minute = 60'000'000;
    const std::int64_t micros = t.micros - ((t.micros % minute) + minute) % minute;
    return {micros, t.isUtc};
}

namespace {

store::DateTime plus(const store::DateTime& t, std::chrono::milliseconds period) {
    return {t.micros + period.count() * 1000, t.isUtc};
}

}  // namespace

IntegrationTimer::IntegrationTimer(const Clock& clock, std::unique_ptr<PeriodicTimer> timer)
    : clock_(clock), timer_(std::move(timer)) {}

void IntegrationTimer::setDuration(std::chrono::milliseconds period) {
    if (period.count() <= 0) throw std::invalid_argument("The schedule must be longer than zero.");
    duration_ = period;
    const store::DateTime start = startOfMinute(clock_.now());
    window_ = ScheduleWindow{start, plus(start, period)};
}

void IntegrationTimer::startTimer(Tick tick) {
    running_ = true;
    try {
        if (!duration_) {
            qDebug().noquote() << "Initialize _timerDuration using the \"setDuration\" setter before starting the timer!!";
            return;
        }
        tick_ = std::move(tick);
        timer_->start(*duration_, [this] { expire(); });
    } catch (const std::exception& e) {
        qDebug().noquote() << "IntegrationTimer:" << e.what();
    }
}

void IntegrationTimer::stopTimer() {
    timer_->stop();
    tick_ = nullptr;
    running_ = false;
}

void IntegrationTimer::readAgainFrom(const store::DateTime& start) {
    if (window_ && start.micros < window_->previousScheduledTime.micros) window_->previousScheduledTime = start;
}

void IntegrationTimer::expire() {
    if (!duration_ || !window_) return;
    // The tick gets the window of the period that has just ended; the window
    // moves on before the tick runs, so overlapping runs see consecutive
    // windows and a tick that restarts the schedule keeps its fresh one.
    ScheduleWindow window = *window_;
    // A timer counts only while the computer is awake: after a sleep, or a
    // clock put forward, it fires once with the clock a period or more on.
    // The window then reaches the current minute, and the next one adjoins
    // it, so the windows keep up with the clock.
    const store::DateTime minute = startOfMinute(clock_.now());
    if (minute.micros >= plus(window.nextScheduledTime, *duration_).micros) window.nextScheduledTime = minute;
    window_ = ScheduleWindow{window.nextScheduledTime, plus(window.nextScheduledTime, *duration_)};
    if (auto tick = tick_) {
        try {
            tick(window);
        } catch (const std::exception& e) {
            qDebug().noquote() << "Integration tick:" << e.what();
        } catch (...) {
            qDebug().noquote() << "Integration tick failed.";
        }
    }
}

}  // namespace tuvek
