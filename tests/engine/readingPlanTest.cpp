// The rules of the one reading plan (readingPlan.h), case by case: where a
// source that reads a time window goes on from and how the point kept in its
// record moves after a run; the days a run of a day source reads; when the
// next run follows; and a place kept under a clock that ran ahead.

#include "integration/engine/dayReach.h"
#include "integration/engine/readingPlan.h"
#include "integration/engine/replyClock.h"
#include "integration/engine/runEnd.h"
#include "integration/engine/windowReach.h"
#include "support/connectors/manualTime.h"
#include "text/isoTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::testing {
namespace {


std::optional<store::DateTime> timeOr(const char* iso) {
    if (!iso) return std::nullopt;
    return localTime(iso);
}

std::string text(const std::optional<store::DateTime>& t) { return t ? isoText(*t) : "(none)"; }

// The schedule handed [10:07, 10:12]; the run starts at 10:12:42. Made when
// used: the test zone is set once the tests run.
ScheduleWindow scheduled() { return {localTime("2024-05-20T10:07:00"), localTime("2024-05-20T10:12:00")}; }
const char* const kNow = "2024-05-20T10:12:42";

struct WindowCase {
    const char* name;
    ReadOn how;
    const char* readFrom;
    const char* lastSuccess;
    const char* start;
    const char* end;
    bool stepped;
    const char* leftUnreadFrom = nullptr;
};

TEST(WindowReach, TheWindowARunIsGiven) {
    const WindowCase cases[] = {
        {"a new record follows the schedule", ReadOn::eachWindow, nullptr, nullptr, "2024-05-20T10:07:00.000",
         "2024-05-20T10:12:00.000", false},
        {"a source that keeps its own place", ReadOn::none, "2024-05-20T07:00:00", nullptr, "2024-05-20T10:07:00.000",
         "2024-05-20T10:12:00.000", false},
        {"closed three hours", ReadOn::eachWindow, "2024-05-20T07:00:00", nullptr, "2024-05-20T07:00:00.000",
         "2024-05-20T10:12:00.000", false},
        {"closed over a weekend: a day at a time", ReadOn::eachWindow, "2024-05-17T18:00:00", nullptr,
         "2024-05-17T18:00:00.000", "2024-05-18T18:00:00.000", true},
        {"a request without an end is not cut", ReadOn::openEnded, "2024-05-17T18:00:00", nullptr,
         "2024-05-17T18:00:00.000", "2024-05-20T10:12:00.000", false},
        {"a record kept before the point reads on from its last success", ReadOn::eachWindow, nullptr,
         "2024-05-20T09:30:15.5", "2024-05-20T09:30:00.000", "2024-05-20T10:12:00.000", false},
        {"Tally's last success to the microsecond", ReadOn::withSales, nullptr, "2024-05-20T09:30:15.5",
         "2024-05-20T09:30:15.500", "2024-05-20T10:12:00.000", false},
        {"the point rules over an older last success", ReadOn::withSales, "2024-05-20T09:50:00", "2024-05-20T08:00:00",
         "2024-05-20T09:50:00.000", "2024-05-20T10:12:00.000", false},
        {"a point a success moved on reads on from that success", ReadOn::withSales, "2024-05-20T09:50:00",
         "2024-05-20T09:50:15.5", "2024-05-20T09:50:15.500", "2024-05-20T10:12:00.000", false},
        // The clock ran ahead and was put right: what was sold meanwhile was
        // asked for before it was sold. Reading goes back a day.
        {"a point kept under a clock that ran ahead", ReadOn::withSales, "2024-05-21T09:00:00", "2024-05-21T09:00:00",
         "2024-05-19T10:12:00.000", "2024-05-20T10:12:00.000", false},
        {"a point kept under a clock that ran two days ahead", ReadOn::eachWindow, "2024-05-22T11:00:00", nullptr,
         "2024-05-19T10:12:00.000", "2024-05-20T10:12:00.000", false},
        {"closed 62 days to the minute: all of it is read", ReadOn::eachWindow, "2024-03-19T10:12:00", nullptr,
         "2024-03-19T10:12:00.000", "2024-03-20T10:12:00.000", true},
        {"closed a minute longer: that minute is named", ReadOn::eachWindow, "2024-03-19T10:11:00", nullptr,
         "2024-03-19T10:12:00.000", "2024-03-20T10:12:00.000", true, "2024-03-19T10:11:00.000"},
        {"closed ten weeks: 62 days back at most", ReadOn::withSales, "2024-03-01T09:00:00", nullptr,
         "2024-03-19T10:12:00.000", "2024-03-20T10:12:00.000", true, "2024-03-01T09:00:00.000"},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThirdPartyConfig config;
        config.readFrom = timeOr(c.readFrom);
        config.lastSuccessfulFetch = timeOr(c.lastSuccess);
        const WindowReach reach(c.how, config, scheduled(), localTime(kNow));
        EXPECT_EQ(isoText(reach.window().previousScheduledTime), c.start);
        EXPECT_EQ(isoText(reach.window().nextScheduledTime), c.end);
        EXPECT_EQ(reach.stepped(), c.stepped);
        // Said only where the clock ran more than a day ahead.
        const std::string putBack = reach.putBackText("odoov13");
        EXPECT_EQ(putBack.empty(), std::string(c.name) != "a point kept under a clock that ran two days ahead")
            << putBack;
        if (!putBack.empty())
            EXPECT_EQ(putBack,
                      "odoov13: what was sold from when this computer's clock ran ahead to 2024-05-19T10:12:00.000 was "
                      "not read: the clock ran more than a day ahead (a run kept 2024-05-22T11:00:00.000) and reading "
                      "goes back a day from when it was put right. The custom date of developer mode reads a day of it "
                      "where the source takes one.");
        ASSERT_EQ(reach.leftUnread().has_value(), c.leftUnreadFrom != nullptr);
        if (c.leftUnreadFrom) {
            EXPECT_EQ(isoText(reach.leftUnread()->previousScheduledTime), c.leftUnreadFrom);
            EXPECT_EQ(reach.leftUnread()->nextScheduledTime, reach.window().previousScheduledTime);
            const std::string entry = reach.leftUnreadText("odoov13");
            EXPECT_NE(entry.find(std::string("odoov13: what was sold from ") + c.leftUnreadFrom +
                                 " to 2024-03-19T10:12:00.000 was not read"),
                      std::string::npos)
                << entry;
        }
    }
}

// A window handed before the clock was put back ends more than a day past
// now: cut to a step all the same, which leaves nothing before now to read.
TEST(WindowReach, AWindowHandedBeforeTheClockWasPutBack) {
    ThirdPartyConfig config;
    config.readFrom = localTime("2024-05-19T12:00:00");
    const ScheduleWindow handed{localTime("2024-05-20T08:00:00"), localTime("2024-05-21T08:00:00")};
    const struct {
        const char* now;
        bool stepped;
    } cases[] = {
        {"2024-05-21T08:00:42", true},   // as handed: more lies past the step
        {"2024-05-20T02:00:52", false},  // put back 30 h: the step ends past now
        {"2024-05-20T12:00:42", false},  // the step ends at now's minute
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        const WindowReach reach(ReadOn::withSales, config, handed, localTime(c.now));
        EXPECT_EQ(isoText(reach.window().previousScheduledTime), "2024-05-19T12:00:00.000");
        EXPECT_EQ(isoText(reach.window().nextScheduledTime), "2024-05-20T12:00:00.000");
        EXPECT_EQ(reach.stepped(), c.stepped);
    }
}

// The best clock known: the last reply's Date, carried on by the steady clock.
TEST(ReplyClock, TheBestClockKnown) {
    constexpr std::int64_t kMinute = 60'000'000;
    ManualClock wall(localTime("2024-05-20T10:00:00"));
    std::int64_t steady = 0;
    ReplyClock best(wall, [&steady] { return steady; });
    EXPECT_EQ(best.noteReplyDate("Mon, 32 Foo 2024 25:61:00 GMT"), std::nullopt);
    EXPECT_EQ(best.aheadMicros(), std::nullopt) << "a Date that is no date tells nothing";
    // No reply has told the time: a wall clock moved on is told once; time
    // that passes on both clocks is no move.
    wall.t.micros += 5 * 60 * kMinute;
    EXPECT_EQ(best.untoldMove(), 5 * 60 * kMinute);
    EXPECT_EQ(best.untoldMove(), std::nullopt);
    wall.t.micros += kMinute;
    steady += kMinute;
    EXPECT_EQ(best.untoldMove(), std::nullopt);
    // 15:01 in the tests' zone (UTC+1) against a reply's 09:01 UTC.
    EXPECT_EQ(best.noteReplyDate("Mon, 20 May 2024 09:01:00 GMT"), 5 * 60 * kMinute);
    wall.t.micros += 10 * kMinute;
    steady += 10 * kMinute;
    EXPECT_EQ(best.aheadMicros(), 5 * 60 * kMinute) << "carried on by the steady clock";
    wall.t.micros -= 5 * 60 * kMinute;
    EXPECT_EQ(best.aheadMicros(), 0) << "the clock put right";
    wall.t.micros += 5 * 60 * kMinute;
    EXPECT_EQ(best.untoldMove(), std::nullopt) << "a reply told the time";
}

struct KeptCase {
    const char* name;
    ReadOn how;
    const char* readFromAtLaunch;  // what the run's window was built from
    const char* keptNow;           // the record's point when the run ends
    bool whole;
    bool withSales;
    const char* startedAt;
    const char* kept;         // after the run
    const char* lastSuccess;  // what a success records
    const char* sourceStart = nullptr;  // when it began by the source's clock, where its replies told it
};

TEST(WindowReach, WhereTheKeptPointGoesAfterARun) {
    const KeptCase cases[] = {
        {"read whole, nothing sold", ReadOn::eachWindow, nullptr, nullptr, true, false, kNow,
         "2024-05-20T10:12:00.000", kNow},
        {"failed: held where it began", ReadOn::eachWindow, nullptr, nullptr, false, false, kNow,
         "2024-05-20T10:07:00.000", kNow},
        {"the run at start reads up to when it asked", ReadOn::eachWindow, nullptr, nullptr, true, false,
         "2024-05-20T10:07:42", "2024-05-20T10:07:00.000", "2024-05-20T10:07:42"},
        {"an empty window of a source that grows keeps its start", ReadOn::withSales, "2024-05-20T07:00:00",
         "2024-05-20T07:00:00", true, false, kNow, "2024-05-20T07:00:00.000", kNow},
        {"before a first success an empty window moves on with the schedule", ReadOn::withSales, nullptr, nullptr,
         true, false, kNow, "2024-05-20T10:12:00.000", kNow},
        {"with sales it moves on", ReadOn::withSales, "2024-05-20T07:00:00", "2024-05-20T07:00:00", true, true, kNow,
         "2024-05-20T10:12:00.000", kNow},
        {"a step read whole moves on though empty, and never records a success past it", ReadOn::withSales,
         "2024-05-17T18:00:00", "2024-05-17T18:00:00", true, false, kNow, "2024-05-18T18:00:00.000",
         "2024-05-18T18:00:00"},
        {"an earlier run failed meanwhile: it stays held", ReadOn::eachWindow, "2024-05-20T10:07:00",
         "2024-05-20T09:00:00", true, true, kNow, "2024-05-20T09:00:00.000", kNow},
        {"a later run got further: never back", ReadOn::eachWindow, "2024-05-20T10:07:00", "2024-05-20T10:17:00",
         true, true, "2024-05-20T10:22:42", "2024-05-20T10:17:00.000", "2024-05-20T10:12:00"},
        {"a failure holds an earlier start", ReadOn::eachWindow, "2024-05-20T10:07:00", "2024-05-20T10:17:00", false,
         false, "2024-05-20T10:22:42", "2024-05-20T10:07:00.000", "2024-05-20T10:12:00"},
        {"a point kept under a clock that ran ahead is replaced", ReadOn::eachWindow, nullptr, "2024-05-21T09:00:00",
         true, false, kNow, "2024-05-20T10:12:00.000", kNow},
        {"this computer's clock five hours ahead of the source's: no further than the source's clock",
         ReadOn::eachWindow, "2024-05-20T05:07:00", "2024-05-20T05:07:00", true, true, kNow,
         "2024-05-20T05:12:00.000", kNow, "2024-05-20T05:12:42"},
        {"a source that grows its window: the same", ReadOn::withSales, "2024-05-20T05:07:00", nullptr, true, true,
         kNow, "2024-05-20T05:12:00.000", kNow, "2024-05-20T05:12:42"},
        {"the source's clock ahead of this computer's: to the window's end", ReadOn::eachWindow, nullptr, nullptr,
         true, false, kNow, "2024-05-20T10:12:00.000", kNow, "2024-05-20T11:12:42"},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThirdPartyConfig config;
        config.readFrom = timeOr(c.readFromAtLaunch);
        // A source that grows its window does so after a success.
        if (c.how != ReadOn::eachWindow) config.lastSuccessfulFetch = timeOr(c.readFromAtLaunch);
        const store::DateTime started = localTime(c.startedAt);
        const WindowReach reach(c.how, config, scheduled(), started);
        const auto kept = reach.keptAfter(timeOr(c.keptNow), {c.whole, c.withSales, started, timeOr(c.sourceStart)});
        EXPECT_EQ(text(kept), c.kept);
        EXPECT_EQ(reach.successTime(started), localTime(c.lastSuccess));
    }
    // A source that keeps its own place keeps nothing here.
    const WindowReach none;
    EXPECT_EQ(none.keptAfter(std::nullopt, {true, true, localTime(kNow), std::nullopt}), std::nullopt);
    EXPECT_EQ(none.successTime(localTime(kNow)), localTime(kNow));
}

// The days one run reads, from the first kept to the last its source asks.
TEST(ReadingPlan, TheDaysARunReads) {
    const struct {
        const char* name;
        const char* first;
        const char* last;
        bool floor;
        std::vector<std::string> read;
        const char* leftFor;  // the day left to the run that follows at once
        std::optional<std::pair<std::string, std::string>> tooOld;
    } cases[] = {
        {"the last day alone", "2024-05-19", "2024-05-19", true, {"2024-05-19"}, nullptr, {}},
        {"three days", "2024-05-17", "2024-05-19", true, {"2024-05-17", "2024-05-18", "2024-05-19"}, nullptr, {}},
        {"seven days: all in one run", "2024-05-13", "2024-05-19", true,
         {"2024-05-13", "2024-05-14", "2024-05-15", "2024-05-16", "2024-05-17", "2024-05-18", "2024-05-19"}, nullptr, {}},
        {"eight days: seven, and the next run follows at once", "2024-05-12", "2024-05-19", true,
         {"2024-05-12", "2024-05-13", "2024-05-14", "2024-05-15", "2024-05-16", "2024-05-17", "2024-05-18"},
         "2024-05-19", {}},
        {"a first day after the last (a clock that ran ahead): the last", "2024-05-21", "2024-05-19", true,
         {"2024-05-19"}, nullptr, {}},
        {"a first day that is no day: the last", "2024-02-30", "2024-05-19", true, {"2024-05-19"}, nullptr, {}},
        {"62 days back: all of them are read", "2024-03-18", "2024-05-19", true,
         {"2024-03-18", "2024-03-19", "2024-03-20", "2024-03-21", "2024-03-22", "2024-03-23", "2024-03-24"},
         "2024-03-25", {}},
        {"further back: the older days are named", "2024-01-01", "2024-05-19", true,
         {"2024-03-18", "2024-03-19", "2024-03-20", "2024-03-21", "2024-03-22", "2024-03-23", "2024-03-24"},
         "2024-03-25", std::pair<std::string, std::string>{"2024-01-01", "2024-03-17"}},
        {"a day source reads back as far as its kept day", "2024-01-01", "2024-05-19", false,
         {"2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05", "2024-01-06", "2024-01-07"},
         "2024-01-08", {}},
        {"a night without midnight is a day all the same", "2024-09-07", "2024-09-09", true,
         {"2024-09-07", "2024-09-08", "2024-09-09"}, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const plan::Days days = plan::daysToRead(c.first, c.last, {}, c.floor);
        EXPECT_EQ(days.read, c.read);
        std::vector<std::string> reach = c.read;
        if (c.leftFor) reach.push_back(c.leftFor);
        EXPECT_EQ(days.reach, reach);
        EXPECT_EQ(days.cut, c.leftFor != nullptr);
        EXPECT_EQ(days.firstOpen, reach.size() - 1) << "the last day, or the one left, is where the next run starts";
        EXPECT_EQ(days.tooOld, c.tooOld);
    }
    // A source with days of its own still open: the first of them.
    const plan::Days open = plan::daysToRead("2024-05-10", "2024-05-19", [](const std::vector<std::string>& days) {
        return static_cast<std::size_t>(std::find(days.begin(), days.end(), "2024-05-14") - days.begin());
    });
    EXPECT_EQ(open.firstOpen, 4u);
    // Business dates past their end and the look-back: none is open, and the
    // last, read whole, is read for good.
    const plan::Days closed = plan::daysToRead(
        "2024-05-18", "2024-05-19", [](const std::vector<std::string>& days) { return days.size(); });
    EXPECT_EQ(closed.firstOpen, 2u);
    DayReach reach(closed.reach, closed.firstOpen);
    reach.dayEnded(0, true);
    reach.dayEnded(1, true);
    EXPECT_EQ(reach.progress().day, "2024-05-20");
    EXPECT_FALSE(reach.progress().again);
    EXPECT_EQ(plan::tooOldText("foodics", "2024-01-01", "2024-03-17"),
              "foodics: what was sold from 2024-01-01 to 2024-03-17 was not read: reading goes back at most 62 days. "
              "The custom date of developer mode reads a day of it where the source takes one.");
}

// When the next run follows: at once after a bound cut the run short, once a
// call limit lets it after one, else with the schedule.
TEST(ReadingPlan, WhenTheNextRunFollows) {
    const store::DateTime now = localTime(kNow);
    const struct {
        const char* name;
        plan::RunEnd end;
        const char* at;  // nullptr: with the schedule
    } cases[] = {
        {"read what there was", {}, nullptr},
        {"cut by the pages or days a run reads", {.cut = true}, "2024-05-20T10:12:52.000"},
        {"a window cut to a step, read whole", {.steppedWhole = true, .movedOn = true}, "2024-05-20T10:12:52.000"},
        // A window handed before the clock was put back is read a step at a
        // time that moves nothing on: following it would loop.
        {"a step read whole without moving on", {.steppedWhole = true}, nullptr},
        {"a call limit for a minute", {.limitUntil = localTime("2024-05-20T10:13:42")}, "2024-05-20T10:13:42.000"},
        {"a call limit over within the follow-up's wait", {.cut = true, .limitUntil = localTime("2024-05-20T10:12:43")},
         "2024-05-20T10:12:52.000"},
        {"a call limit for a day: then, unless an expiry of the schedule comes first", {.limitUntil = localTime("2024-05-21T10:12:42")},
         "2024-05-21T10:12:42.000"},
        // A run cut short whose source, or whose sync to the disk, then failed
        // would ask the same pages again every few seconds while the fault lasts.
        {"cut, then failed without moving on", {.cut = true, .failed = true}, nullptr},
        {"a step read whole but failed after", {.steppedWhole = true, .failed = true}, nullptr},
        {"cut, moved on, then failed: it goes on", {.cut = true, .failed = true, .movedOn = true},
         "2024-05-20T10:12:52.000"},
        {"failed, moved on, nothing left by a bound: the schedule", {.failed = true, .movedOn = true}, nullptr},
        {"cut, failed at a call limit: when the limit lets it",
         {.cut = true, .limitUntil = localTime("2024-05-20T10:13:42"), .failed = true}, "2024-05-20T10:13:42.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<store::DateTime> at = plan::followUpAt(c.end, now);
        EXPECT_EQ(text(at), c.at ? c.at : "(none)");
    }
}

// Whether a run moved where its record reads on from: what lets a run that
// failed after it was cut short be followed at once.
TEST(ReadingPlan, WhetherARunMovedItsPlaceOn) {
    using Place = plan::KeptPlace;
    const auto at = [](const char* iso) { return std::optional<store::DateTime>(localTime(iso)); };
    using Days = std::vector<std::string>;
    const struct {
        const char* name;
        Place before;
        Place after;
        bool moved;
    } cases[] = {
        {"nothing kept, nothing kept", {}, {}, false},
        {"the same place", {.readFrom = at("2024-05-20T10:07:00"), .resumeDay = "2024-05-18", .page = 3},
         {.readFrom = at("2024-05-20T10:07:00"), .resumeDay = "2024-05-18", .page = 3}, false},
        {"a later time point", {.readFrom = at("2024-05-20T10:07:00")}, {.readFrom = at("2024-05-20T10:12:00")}, true},
        {"a point held back where the run began", {.readFrom = at("2024-05-20T10:07:00")},
         {.readFrom = at("2024-05-20T09:07:00")}, false},
        {"a point first kept where a failed run began", {}, {.readFrom = at("2024-05-20T10:07:00")}, false},
        {"a later day", {.resumeDay = "2024-05-18", .page = 4}, {.resumeDay = "2024-05-19", .page = 1}, true},
        {"a first day kept", {}, {.resumeDay = "2024-05-18"}, true},
        {"a later page of the same day", {.resumeDay = "2024-05-18", .page = 2},
         {.resumeDay = "2024-05-18", .page = 5}, true},
        {"the same day from its first page again", {.resumeDay = "2024-05-20", .page = 5},
         {.resumeDay = "2024-05-20", .page = 1}, false},
        {"a day kept under a clock ahead, replaced", {.resumeDay = "2024-05-22", .page = 1},
         {.resumeDay = "2024-05-20", .page = 1}, false},
        {"a page cursor set back to 1", {.page = 7}, {.page = 1}, false},
        {"a day to read again added", {.retryDays = Days{}}, {.retryDays = Days{"2024-05-18"}}, true},
        {"a day read again and dropped", {.retryDays = Days{"2024-05-18"}}, {.retryDays = Days{}}, true},
        {"no days to read again, kept as none", {}, {.retryDays = Days{}}, false},
        {"a paged window's place kept", {}, {.pagedWindows = Days{"{\"start\":\"a\",\"page\":3}"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan::movedOn(c.before, c.after), c.moved);
    }
    // As read from a record.
    ThirdPartyConfig config;
    config.resumeDay = "2024-05-18";
    config.page = 2;
    const Place found = plan::keptPlace(config);
    config.page = 3;
    EXPECT_TRUE(plan::movedOn(found, plan::keptPlace(config)));
}

// A place kept under a clock that ran ahead, put right since; and the
// source's own clock, as its replies tell it.
TEST(ReadingPlan, APlaceKeptUnderAClockThatRanAhead) {
    const store::DateTime now = localTime(kNow);
    const struct {
        const char* name;
        const char* readAt;
        bool ahead;
    } cases[] = {
        {"nothing kept", nullptr, false},
        {"a day kept by a run before now", "2024-05-20T10:07:42", false},
        {"a day kept by a run in the current minute", "2024-05-20T10:12:42", false},
        {"a day kept by a run under a clock three hours ahead", "2024-05-20T13:07:42", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThirdPartyConfig config;
        config.readAt = timeOr(c.readAt);
        // A time point later than now is the window's own rule (WindowReach), not this one.
        config.readFrom = localTime("2024-05-21T10:00:00");
        EXPECT_EQ(plan::keptAhead(config, now), c.ahead);
    }

    const struct {
        const char* name;
        std::optional<std::int64_t> aheadMicros;
        const char* bySource;
    } clocks[] = {
        {"the replies told no clock", std::nullopt, "2024-05-20T10:12:42.000"},
        {"a minute ahead: within what a Date and a reply's way blur", 60'000'000, "2024-05-20T10:12:42.000"},
        {"five hours ahead", 5 * 3'600'000'000LL, "2024-05-20T05:12:42.000"},
        {"behind the source's", -3'600'000'000LL, "2024-05-20T10:12:42.000"},
        {"a day ahead", 24 * 3'600'000'000LL, "2024-05-19T10:12:42.000"},
        {"further: a source's clock so wrong holds nothing back", 25 * 3'600'000'000LL, "2024-05-20T10:12:42.000"},
    };
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isoText(plan::bySourceClock(now, c.aheadMicros)), c.bySource);
    }

    // A clock found more than a day ahead from 10:12:42 (by the source's),
    // right again: reading goes back there, a day source to the day before.
    const store::DateTime aheadFrom = now;
    const struct {
        const char* name;
        const char* readFrom;
        std::optional<std::string> resumeDay;
        std::int64_t page;
        const char* readFromAfter;
        std::optional<std::string> resumeDayAfter;
        std::int64_t pageAfter;
    } putRight[] = {
        {"a point kept under it", "2024-05-23T20:00:00", std::nullopt, 1, "2024-05-20T10:12:42", std::nullopt, 1},
        {"a point no later than where it ran ahead", "2024-05-20T09:00:00", std::nullopt, 1, "2024-05-20T09:00:00",
         std::nullopt, 1},
        {"a day and page kept under it", nullptr, "2024-05-23", 4, nullptr, "2024-05-19", 1},
        {"the day before it", nullptr, "2024-05-19", 3, nullptr, "2024-05-19", 3},
        {"nothing kept", nullptr, std::nullopt, 1, nullptr, std::nullopt, 1},
    };
    for (const auto& c : putRight) {
        SCOPED_TRACE(c.name);
        const plan::KeptPlace kept{timeOr(c.readFrom), c.resumeDay, c.page, std::nullopt, std::nullopt};
        const plan::KeptPlace back = plan::readAgainFrom(kept, aheadFrom);
        EXPECT_EQ(text(back.readFrom), text(timeOr(c.readFromAfter)));
        EXPECT_EQ(back.resumeDay, c.resumeDayAfter);
        EXPECT_EQ(back.page, c.pageAfter);
    }
}

// The first day a day or date source reads.
TEST(ReadingPlan, TheFirstDayARunReads) {
    const struct {
        const char* name;
        const char* first;
        bool putRight;
        const char* read;
    } cases[] = {
        {"the kept day", "2024-05-18", false, "2024-05-18"},
        {"a kept day after today: the first open now", "2024-05-21", false, "2024-05-19"},
        {"put right: a day back from now", "2024-05-20", true, "2024-05-19"},
        {"put right, a kept day after today: a day back from now", "2024-05-22", true, "2024-05-19"},
        {"put right, a kept day earlier still: that one", "2024-05-15", true, "2024-05-15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan::firstDayToRead(c.first, "2024-05-20", "2024-05-19", "2024-05-19", c.putRight), c.read);
    }
}

// What a run's end means, in one place: the success it records, where its
// record reads on from, what the clock its replies told changes and when the
// next run follows. The run began at 10:12:42 with the window [10:07, 10:12].
TEST(RunEnd, WhatARunsEndMeans) {
    constexpr std::int64_t kTwoDays = 2 * plan::kDayMicros;
    const struct {
        const char* name;
        ReadOn how;
        const char* readFrom;   // kept when the run began
        const char* aheadFrom;  // kept under a clock beyond the source's
        plan::RunOutcome outcome;
        // What it means:
        const char* success;
        const char* keptFrom;
        bool readWindowAgain;
        const char* aheadKept;
        const char* putBackTo;
        const char* followUp;
        bool nameUntoldMove;
    } cases[] = {
        {"read whole with sales, no reply told the time", ReadOn::withSales, "2024-05-20T10:07:00", nullptr,
         {.withSales = true}, kNow, "2024-05-20T10:12:00", false, nullptr, nullptr, nullptr, true},
        {"read whole with sales by a told clock", ReadOn::withSales, "2024-05-20T10:07:00", nullptr,
         {.withSales = true, .clock = {.aheadMicros = 0}}, kNow, "2024-05-20T10:12:00", false, nullptr, nullptr, nullptr, false},
        {"failed: the point holds", ReadOn::withSales, "2024-05-20T10:07:00", nullptr,
         {.failed = true, .clock = {.aheadMicros = 0}}, nullptr, "2024-05-20T10:07:00", false, nullptr, nullptr, nullptr, false},
        {"part unread: no success", ReadOn::withSales, "2024-05-20T10:07:00", nullptr,
         {.unread = true, .withSales = true}, nullptr, "2024-05-20T10:07:00", false, nullptr, nullptr, nullptr, false},
        {"a source without a place failed: its window is read again", ReadOn::none, nullptr, nullptr,
         {.failed = true}, nullptr, nullptr, true, nullptr, nullptr, nullptr, false},
        {"the same, its settings saved over since", ReadOn::none, nullptr, nullptr,
         {.failed = true, .current = false}, nullptr, nullptr, false, nullptr, nullptr, nullptr, false},
        {"a call limit: when it lets the next", ReadOn::none, nullptr, nullptr,
         {.limitUntil = localTime("2024-05-20T10:13:42"), .withSales = true}, nullptr, nullptr, true, nullptr, nullptr,
         "2024-05-20T10:13:42.000", false},
        {"cut short by a bound: at once", ReadOn::none, nullptr, nullptr, {.cut = true, .withSales = true}, kNow,
         nullptr, false, nullptr, nullptr, "2024-05-20T10:12:52.000", false},
        {"cut short, saved over since: nothing follows", ReadOn::none, nullptr, nullptr,
         {.cut = true, .withSales = true, .current = false}, kNow, nullptr, false, nullptr, nullptr, nullptr, false},
        {"a step of a closure read whole: at once", ReadOn::withSales, "2024-05-18T10:00:00", nullptr,
         {.clock = {.aheadMicros = 0}}, nullptr, "2024-05-19T10:00:00", false, nullptr, nullptr, "2024-05-20T10:12:52.000", false},
        {"the clock two days ahead: where the source's stood is kept", ReadOn::withSales, "2024-05-20T10:07:00",
         nullptr, {.withSales = true, .clock = {.aheadMicros = kTwoDays}}, kNow, "2024-05-20T10:12:00", false,
         "2024-05-18T10:12:42.000", nullptr, nullptr, false},
        {"still ahead, kept already", ReadOn::withSales, "2024-05-20T10:07:00", "2024-05-18T09:00:00",
         {.withSales = true, .clock = {.aheadMicros = kTwoDays}}, kNow, "2024-05-20T10:12:00", false, nullptr, nullptr, nullptr,
         false},
        {"the clock right again: read again from there, at once", ReadOn::withSales, "2024-05-20T10:07:00",
         "2024-05-20T08:00:00", {.withSales = true, .clock = {.aheadMicros = 0}}, kNow, "2024-05-20T10:12:00", false, nullptr,
         "2024-05-20T08:00:00.000", "2024-05-20T10:12:52.000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThirdPartyConfig record;
        record.readFrom = timeOr(c.readFrom);
        record.aheadFrom = timeOr(c.aheadFrom);
        const store::DateTime now = localTime(kNow);
        const WindowReach reach(c.how, record, scheduled(), now);
        plan::RunOutcome outcome = c.outcome;
        outcome.clock.startedAt = now;
        outcome.before = plan::keptPlace(record);
        const plan::AfterRun after = plan::afterRun(outcome, reach, record, now);
        EXPECT_EQ(text(after.success), c.success ? text(localTime(c.success)) : "(none)");
        EXPECT_EQ(text(after.readFrom), c.keptFrom ? text(localTime(c.keptFrom)) : "(none)");
        EXPECT_EQ(after.readWindowAgain, c.readWindowAgain);
        EXPECT_EQ(text(after.aheadFrom), c.aheadKept ? c.aheadKept : "(none)");
        EXPECT_EQ(after.putRight ? text(after.putRight->readFrom) : "(none)", c.putBackTo ? c.putBackTo : "(none)");
        EXPECT_EQ(text(after.followUpAt), c.followUp ? c.followUp : "(none)");
        EXPECT_EQ(after.nameUntoldMove, c.nameUntoldMove);
    }
}

}  // namespace
}  // namespace tuvek::testing
