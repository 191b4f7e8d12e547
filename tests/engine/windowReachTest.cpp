// Where a source that reads a time window goes on from, and how the point
// kept in its record moves after a run.

#include "integration/engine/windowReach.h"
#include "support/connectors/manualTime.h"
#include "text/isoTime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tuvek::testing {
namespace {


// A null in a case row becomes an empty optional, so a row can leave either point of the record
// unset.
std::optional<store::DateTime> timeOr(const char* iso) {
    if (!iso) return std::nullopt;
    return localTime(iso);
}

// An empty point prints as "(none)" instead of being dereferenced, so an unexpected empty result
// shows up as a readable mismatch.
std::string text(const std::optional<store::DateTime>& t) { return t ? isoText(*t) : "(none)"; }

// The schedule handed [10:07, 10:12]; the run starts at 10:12:42. Made when
// used: the test zone is set once the tests run.
ScheduleWindow scheduled() { return {localTime("2024-05-20T10:07:00"), localTime("2024-05-20T10:12:00")}; }
// The 42 seconds past the window's end let the rows tell a window's end, cut to the minute, from a
// success time, which keeps its seconds.
const char* const kNow = "2024-05-20T10:12:42";

struct WindowCase {
    const char* name;
    ReadOn how;
    const char* readFrom;
    const char* lastSuccess;
    const char* start;
    const char* end;
    // True when the window was cut to one day and the rest is left for later runs.
    bool stepped;
    // Null means that nothing may be reported as left unread, which is what rows without this last
    // value expect.
    const char* leftUnreadFrom = nullptr;
};

// Schedule and start time are the same for each row; only the kind of source and the two recorded
// points vary. The reach limit is 62 days before the window's end: 2024-05-20T10:12 gives
// 2024-03-19T10:12. A point at 10:11 that day is one minute too old, so reading starts at 10:12
// and the minute before it is reported.
TEST(WindowReach, TheWindowARunIsGiven) {
    // The same last success, 09:30:15.5, starts an eachWindow source at 09:30:00.000 but a
    // withSales source at 09:30:15.500. A point at 2024-05-17T18:00 is cut to one day for
    // eachWindow and read through to 10:12 on the 20th for openEnded.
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
        {"a point kept under a clock that ran ahead", ReadOn::withSales, "2024-05-21T09:00:00", "2024-05-21T09:00:00",
         "2024-05-20T10:12:00.000", "2024-05-20T10:12:00.000", false},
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
        // This must be an ASSERT, because the lines below dereference leftUnread(). A mismatch
        // ends the whole test, so later rows are not checked.
        ASSERT_EQ(reach.leftUnread().has_value(), c.leftUnreadFrom != nullptr);
        if (c.leftUnreadFrom) {
            EXPECT_EQ(isoText(reach.leftUnread()->previousScheduledTime), c.leftUnreadFrom);
            // The unread span has to end exactly where the window starts, or some time would be
            // neither read nor reported.
            EXPECT_EQ(reach.leftUnread()->nextScheduledTime, reach.window().previousScheduledTime);
            const std::string entry = reach.leftUnreadText("odoov13");
            // The end time is fixed text that fits because both rows with an unread span share the
            // same 62-day limit. A row with another limit would need its own.
            EXPECT_NE(entry.find(std::string("odoov13: what was sold from ") + c.leftUnreadFrom +
                                 " to 2024-03-19T10:12:00.000 was not read"),
                      std::string::npos)
                << entry;
        }
    }
}

struct KeptCase {
    const char* name;
    ReadOn how;
    const char* readFromAtLaunch;  // what the run's window was built from
    const char* keptNow;           // the record's point when the run ends
    bool whole;
    // Decides whether a withSales source moves on after a whole window that was not a cut step.
    bool withSales;
    const char* startedAt;
    const char* kept;         // after the run
    const char* lastSuccess;  // what a success records
};

// The point can change between launch and end, so a row gives both. With a window of 10:07 to
// 10:12 and a point now at 10:17, a whole read leaves 10:17, while a failure pulls it back to
// 10:07.
TEST(WindowReach, WhereTheKeptPointGoesAfterARun) {
    // In the stepped row the success time is held to the step's end, 2024-05-18T18:00. A withSales
    // source reads on from a success later than its point, so recording 10:12:42 on the 20th would
    // skip the days between.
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
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThirdPartyConfig config;
        config.readFrom = timeOr(c.readFromAtLaunch);
        // A source that grows its window does so after a success.
        if (c.how != ReadOn::eachWindow) config.lastSuccessfulFetch = timeOr(c.readFromAtLaunch);
        const store::DateTime started = localTime(c.startedAt);
        const WindowReach reach(c.how, config, scheduled(), started);
        // The outcome is positional: whole, then withSales, then the start. Swapping the two bools
        // would still compile.
        const auto kept = reach.keptAfter(timeOr(c.keptNow), {c.whole, c.withSales, started});
        EXPECT_EQ(text(kept), c.kept);
        // Checked for failed rows too, since successTime takes no outcome.
        EXPECT_EQ(reach.successTime(started), localTime(c.lastSuccess));
    }
    // A source that keeps its own place keeps nothing here.
    const WindowReach none;
    EXPECT_EQ(none.keptAfter(std::nullopt, {true, true, localTime(kNow)}), std::nullopt);
    // With no window to hold it back, the start time comes through unchanged, seconds included.
    EXPECT_EQ(none.successTime(localTime(kNow)), localTime(kNow));
}

}  // namespace
}  // namespace tuvek::testing
