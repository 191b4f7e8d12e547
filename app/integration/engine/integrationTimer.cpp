#include "integration/engine/integrationTimer.h"

#include "text/isoTime.h"

#include <QDebug>

#include <algorithm>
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
    handed_ = window_;  // what the run at start is given
    followUpAt_.reset();
    lastExpiry_ = clock_.now();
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
    followUpAt_.reset();
}

void IntegrationTimer::followUp(const store::DateTime& at) {
    if (!running_ || !tick_ || !window_ || !handed_) return;
    // The period's next expiry reads on anyway.
    if (at.micros >= window_->nextScheduledTime.micros) return;
    if (followUpAt_ && followUpAt_->micros <= at.micros) return;
    followUpAt_ = at;
    const std::int64_t delayMs = std::max<std::int64_t>(0, (at.micros - clock_.now().micros + 999) / 1000);
    timer_->once(std::chrono::milliseconds(delayMs), [this] { followUpExpire(); });
}

void IntegrationTimer::followUpExpire() {
    // One that an expiry of the period overtook is not due any more.
    if (!followUpAt_ || !handed_) return;
    followUpAt_.reset();
    if (auto tick = tick_) {
        try {
            tick(*handed_);
        } catch (const std::exception& e) {
            qDebug().noquote() << "Integration follow-up:" << e.what();
        } catch (...) {
            qDebug().noquote() << "Integration follow-up failed.";
        }
    }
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
    // A clock put back since the last expiry (it ran ahead) so far that the
    // whole window lies ahead of it: the window is the period up to the
    // current minute, and the next one adjoins it. A window left ahead of the
    // clock would be read again and again, a step at a time.
    const std::int64_t periodMicros = duration_->count() * 1000;
    if (clock_.now().micros < lastExpiry_.micros && minute.micros < window.previousScheduledTime.micros)
        window = ScheduleWindow{{minute.micros - periodMicros, minute.isUtc}, minute};
    lastExpiry_ = clock_.now();
    window_ = ScheduleWindow{window.nextScheduledTime, plus(window.nextScheduledTime, *duration_)};
    handed_ = window;
    followUpAt_.reset();  // this tick reads on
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
