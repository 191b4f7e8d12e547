#include "support/connectors/manualTime.h"
#include "support/watchdog.h"
#include "text/isoTime.h"
#include "integration/engine/integrationTimer.h"
#include "integration/engine/thirdPartyIntegration.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tuvek::testing {
namespace {

using namespace std::chrono_literals;

struct TimerFixture {
    TimerFixture() {
        auto manual = std::make_unique<ManualPeriodicTimer>();
        periodic = manual.get();
        timer = std::make_unique<IntegrationTimer>(clock, std::move(manual));
    }
    std::vector<std::string> windowsSeen;
    IntegrationTimer::Tick recorder() {
        return [this](const ScheduleWindow& w) {
            windowsSeen.push_back(isoText(w.previousScheduledTime) + " " + isoText(w.nextScheduledTime));
        };
    }
    ManualClock clock{localTime("2024-05-20T10:07:42.123456")};
    ManualPeriodicTimer* periodic = nullptr;
    std::unique_ptr<IntegrationTimer> timer;
};

TEST(IntegrationTimer, WindowsFollowThePeriodFromTheStartMinute) {
    TimerFixture f;
    f.timer->setDuration(ThirdPartyIntegration::getTimerDuration(5, std::string("Minutes")));
    f.timer->startTimer(f.recorder());
    // The first expiry comes one period after the start: 10:12:42.
    EXPECT_EQ(f.periodic->period, 5min);
    EXPECT_TRUE(f.timer->isRunning());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.periodic->fire());
    EXPECT_EQ(f.windowsSeen, (std::vector<std::string>{
                                 "2024-05-20T10:07:00.000 2024-05-20T10:12:00.000",
                                 "2024-05-20T10:12:00.000 2024-05-20T10:17:00.000",
                                 "2024-05-20T10:17:00.000 2024-05-20T10:22:00.000",
                             }));
    // Stopping keeps the window where it got to.
    f.timer->stopTimer();
    EXPECT_FALSE(f.timer->isRunning());
    EXPECT_FALSE(f.periodic->fire());
    EXPECT_EQ(isoText(f.timer->window()->previousScheduledTime), "2024-05-20T10:22:00.000");
}

// The periodic timer counts only while the computer is awake: after a sleep
// it fires once, with the clock far on.
TEST(IntegrationTimer, AnExpiryAPeriodLateHandsAWindowUpToTheCurrentMinute) {
    struct Case {
        const char* name;
        const char* firesAt;  // the first expiry (started at 10:07:42, window 10:07 to 10:12)
        std::vector<std::string> windows;  // handed by it and the next expiry, 5 minutes later
    };
    const Case cases[] = {
        {"on time", "2024-05-20T10:12:42",
         {"2024-05-20T10:07:00.000 2024-05-20T10:12:00.000", "2024-05-20T10:12:00.000 2024-05-20T10:17:00.000"}},
        {"late by less than a period", "2024-05-20T10:16:59",
         {"2024-05-20T10:07:00.000 2024-05-20T10:12:00.000", "2024-05-20T10:12:00.000 2024-05-20T10:17:00.000"}},
        {"asleep three hours", "2024-05-20T13:12:42",
         {"2024-05-20T10:07:00.000 2024-05-20T13:12:00.000", "2024-05-20T13:12:00.000 2024-05-20T13:17:00.000"}},
        {"the clock put forward a day", "2024-05-21T10:13:05",
         {"2024-05-20T10:07:00.000 2024-05-21T10:13:00.000", "2024-05-21T10:13:00.000 2024-05-21T10:18:00.000"}},
        // It ran ahead: the windows follow the clock put right.
        {"the clock put back a day", "2024-05-19T10:12:42",
         {"2024-05-19T10:07:00.000 2024-05-19T10:12:00.000", "2024-05-19T10:12:00.000 2024-05-19T10:17:00.000"}},
        // Put back 8 minutes, more than a period and less than two: the window
        // handed would lie wholly ahead of the clock.
        {"the clock put back between one and two periods", "2024-05-20T10:04:42",
         {"2024-05-20T09:59:00.000 2024-05-20T10:04:00.000", "2024-05-20T10:04:00.000 2024-05-20T10:09:00.000"}},
        {"the clock put back less than a period", "2024-05-20T10:09:42",
         {"2024-05-20T10:07:00.000 2024-05-20T10:12:00.000", "2024-05-20T10:12:00.000 2024-05-20T10:17:00.000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimerFixture f;
        f.timer->setDuration(5min);
        f.timer->startTimer(f.recorder());
        f.clock.set(c.firesAt);
        EXPECT_TRUE(f.periodic->fire());
        f.clock.t = {f.clock.t.micros + 5 * 60'000'000LL, false};
        EXPECT_TRUE(f.periodic->fire());
        EXPECT_EQ(f.windowsSeen, c.windows);
    }
}

// A run that left more to read asks for a follow-up: one tick more with the
// window last handed, off the period's grid, unless an expiry comes first.
TEST(IntegrationTimer, AFollowUpHandsTheWindowLastHandedAndKeepsTheGrid) {
    TimerFixture f;
    f.timer->setDuration(5min);
    f.timer->startTimer(f.recorder());
    // Before the first expiry: the window the run at start was given.
    f.timer->followUp(localTime("2024-05-20T10:07:52.123456"));
    EXPECT_EQ(f.periodic->soon, 10s);
    EXPECT_TRUE(f.periodic->fireSoon());
    f.clock.set("2024-05-20T10:12:42");
    EXPECT_TRUE(f.periodic->fire());
    // Two asked: the sooner holds.
    f.timer->followUp(localTime("2024-05-20T10:13:42"));
    f.timer->followUp(localTime("2024-05-20T10:12:52"));
    EXPECT_EQ(f.timer->followUpAt(), localTime("2024-05-20T10:12:52"));
    EXPECT_TRUE(f.periodic->fireSoon());
    EXPECT_EQ(f.timer->followUpAt(), std::nullopt);
    // One past the next expiry is the expiry's to read.
    f.timer->followUp(localTime("2024-05-20T10:17:00"));
    EXPECT_EQ(f.timer->followUpAt(), std::nullopt);
    // An expiry overtakes one pending.
    f.timer->followUp(localTime("2024-05-20T10:13:02"));
    f.clock.set("2024-05-20T10:17:42");
    EXPECT_TRUE(f.periodic->fire());
    EXPECT_EQ(f.timer->followUpAt(), std::nullopt);
    EXPECT_TRUE(f.periodic->fireSoon());
    EXPECT_EQ(f.windowsSeen, (std::vector<std::string>{
                                 "2024-05-20T10:07:00.000 2024-05-20T10:12:00.000",
                                 "2024-05-20T10:07:00.000 2024-05-20T10:12:00.000",
                                 "2024-05-20T10:07:00.000 2024-05-20T10:12:00.000",
                                 "2024-05-20T10:12:00.000 2024-05-20T10:17:00.000",
                             }));
    // None once stopped.
    f.timer->stopTimer();
    f.timer->followUp(localTime("2024-05-20T10:17:52"));
    EXPECT_FALSE(f.periodic->soon);
}

TEST(IntegrationTimer, PeriodByUnit) {
    struct Case {
        std::int64_t amount;
        std::optional<std::string> unit;
        std::chrono::milliseconds period;
    };
    const Case cases[] = {
        {5, "Minutes", 5min}, {2, "Hours", 2h},   {2, "hours", 2min},
        {1, "Hour", 1min},    {3, std::nullopt, 3min},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit.value_or("(unset)"));
        EXPECT_EQ(ThirdPartyIntegration::getTimerDuration(c.amount, c.unit), c.period);
    }
}

TEST(IntegrationTimer, SchedulesThatCannotRun) {
    const std::optional<std::int64_t> amounts[] = {std::nullopt, 0, -5, std::int64_t{1} << 60};
    for (const auto& amount : amounts) {
        SCOPED_TRACE(amount.value_or(-1));
        EXPECT_THROW(ThirdPartyIntegration::getTimerDuration(amount, std::string("Hours")), std::invalid_argument);
    }
    TimerFixture f;
    EXPECT_THROW(f.timer->setDuration(0ms), std::invalid_argument);
    // Without a period the flag is set but nothing is scheduled.
    f.timer->startTimer(f.recorder());
    EXPECT_TRUE(f.timer->isRunning());
    EXPECT_EQ(f.periodic->starts, 0);
    EXPECT_FALSE(f.periodic->fire());
}

TEST(IntegrationTimer, StartingAgainReplacesTheTick) {
    TimerFixture f;
    f.timer->setDuration(1min);
    int first = 0, second = 0;
    f.timer->startTimer([&](const ScheduleWindow&) { ++first; });
    f.timer->startTimer([&](const ScheduleWindow&) { ++second; });
    EXPECT_TRUE(f.periodic->fire());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(QtPeriodicTimer, ExpiresEveryPeriodUntilStopped) {
    QtPeriodicTimer timer;
    QEventLoop loop;
    int expiries = 0;
    timer.start(5ms, [&] {
        if (++expiries == 3) {
            timer.stop();
            loop.quit();
        }
    });
    EXPECT_TRUE(timer.isActive());
    QTimer::singleShot(kHangWatchdog, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(expiries, 3);
    EXPECT_FALSE(timer.isActive());
}

}  // namespace
}  // namespace tuvek::testing
