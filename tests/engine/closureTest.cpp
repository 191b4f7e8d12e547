// No sale lost while the app is closed, asleep or restarted, its source
// unreachable or slow, its clock wrong or its settings saved: every source,
// each row on the schedule it names, the shop's clock kept apart from this
// computer's. The shop sells every 20 minutes while it is open (by its own
// clock, which its source keeps); every sale made is queued in the end, and
// where a row says so, within a given time of a run.

#include "saleSources.h"
#include "text/isoTime.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tuvek::testing {
namespace {

constexpr std::int64_t kDay = 24 * kHour;

struct Schedule {
    const char* name;
    std::int64_t amount;
    const char* unit;
    std::int64_t micros;
};
const Schedule kEveryMinute{"Every1Min", 1, "Minutes", kMinute};
const Schedule kEvery5Minutes{"Every5Min", 5, "Minutes", 5 * kMinute};
const Schedule kEvery12Hours{"Every12Hours", 12, "Hours", 12 * kHour};
const Schedule kEvery24Hours{"Every24Hours", 24, "Hours", kDay};

// What happens to the app, in order, on the shop's clock.
struct Step {
    enum Kind {
        run,         // the schedule runs until `at`
        close,       // the app ends (at the current time)
        open,        // the app starts at `at`
        sleep,       // the computer sleeps until `at`: the schedule fires once on waking
        down,        // the source answers 500 from now on
        up,          // and no more
        overlap,     // until `at`, two runs at once, the source slow
        ahead,       // this computer's clock is put `minutes` ahead of the shop's (back when negative)
        right,       // and right again
        save,        // the settings saved again as they are
        fire,        // the schedule's next expiry or follow-up, whichever comes first
        readWithin,  // every sale made by the first run of the schedule is queued `minutes` after it
        fewRuns,     // until `at`, at most `minutes` runs follow others, and where `perRun`, as many requests a run
        caughtUp,    // every sale made whose date the schedule has reached is queued
    } kind;
    const char* at = nullptr;
    int minutes = 0;
    int perRun = 0;
};

struct Closure {
    const char* name;
    Schedule schedule;
    std::vector<Step> steps;        // after the app has started
    std::vector<const char*> open;  // pairs: the shop sells from, until (its own clock)
    const char* zone = nullptr;     // the computer's, where not the test mains'
    int saleMinutes = 20;           // a sale every
    std::int64_t pagesPerRun = 0;   // the app's bound where 0
    int perMinute = 0;              // the service's own allowance, none where 0
    const char* starts = nullptr;   // the app's first start; an hour before the shop first opens where unset
    // Sales made before then may go unread (reading goes back 62 days), so
    // long as a failed-fetch entry holding `named` says so.
    const char* unreadBefore = nullptr;
    const char* named = nullptr;
    int saleSeconds = 0;  // a sale every so many seconds, where not every saleMinutes
    Told told = Told::date;  // what the source's replies say of its clock
    // The authority's replies tell the shop's time after every run (the
    // queue's posting), where its source's do not.
    bool authorityTells = false;
    // The sources the row is for, where not every one: its case would cost
    // the others runs and nothing more.
    bool (*forSource)(Type) = nullptr;
};

Step run(const char* until) { return {Step::run, until}; }
Step close() { return {Step::close}; }
Step open(const char* at) { return {Step::open, at}; }
Step sleepUntil(const char* at) { return {Step::sleep, at}; }
Step down() { return {Step::down}; }
Step up() { return {Step::up}; }
Step overlap(const char* until) { return {Step::overlap, until}; }
Step ahead(int minutes) { return {Step::ahead, nullptr, minutes}; }
Step right() { return {Step::right}; }
Step save() { return {Step::save}; }
Step fire() { return {Step::fire}; }
Step readWithin(int minutes) { return {Step::readWithin, nullptr, minutes}; }
Step fewRuns(const char* until, int following, int perRun = 0) { return {Step::fewRuns, until, following, perRun}; }
Step caughtUp() { return {Step::caughtUp}; }

// Requests the runs of a step of fewRuns may make besides `perRun` each: a
// date or day of forty pages read whole once, and the waits of a call limit.
constexpr qsizetype kReadOnce = 60;

const Closure kClosures[] = {
    {"Closed3Hours",
     kEvery5Minutes,
     {run("2024-05-20T12:00:00"), close(), open("2024-05-20T15:00:42"), run("2024-05-20T16:00:00")},
     {"2024-05-20T11:03:00", "2024-05-20T15:43:00"}},
    {"ClosedOvernight",
     kEvery5Minutes,
     {run("2024-05-20T20:00:00"), close(), open("2024-05-21T08:00:42"), run("2024-05-21T09:00:00")},
     {"2024-05-20T19:03:00", "2024-05-20T23:00:00", "2024-05-21T08:03:00", "2024-05-21T08:43:00"}},
    {"ClosedOverAWeekend",
     kEvery5Minutes,
     {run("2024-05-17T18:00:00"), close(), open("2024-05-20T08:00:42"), run("2024-05-20T09:00:00")},
     {"2024-05-17T17:03:00", "2024-05-17T23:43:00", "2024-05-18T09:03:00", "2024-05-18T20:43:00",
      "2024-05-20T08:03:00", "2024-05-20T08:43:00"}},
    {"OutageWithARestartDuringIt",
     kEvery5Minutes,
     {run("2024-05-20T10:30:00"), down(), run("2024-05-20T13:00:00"), close(), open("2024-05-20T13:01:42"),
      run("2024-05-20T13:30:00"), up(), run("2024-05-20T14:00:00")},
     {"2024-05-20T10:03:00", "2024-05-20T13:43:00"}},
    {"OutageWithARestartAfterIt",
     kEvery5Minutes,
     {run("2024-05-20T10:30:00"), down(), run("2024-05-20T13:30:00"), up(), close(), open("2024-05-20T13:40:42"),
      run("2024-05-20T14:30:00")},
     {"2024-05-20T10:03:00", "2024-05-20T14:13:00"}},
    // The timer does not count while the computer sleeps: it fires once on
    // waking, with the clock three hours on.
    {"Asleep3Hours",
     kEvery5Minutes,
     {run("2024-05-20T11:00:00"), sleepUntil("2024-05-20T14:03:42"), run("2024-05-20T15:00:00")},
     {"2024-05-20T10:03:00", "2024-05-20T14:43:00"}},
    {"RunsOverlap",
     kEvery5Minutes,
     {run("2024-05-20T11:00:00"), overlap("2024-05-20T14:00:00"), run("2024-05-20T15:00:00")},
     {"2024-05-20T10:03:00", "2024-05-20T14:43:00"}},
    {"Asleep2Days",
     kEvery5Minutes,
     {run("2024-05-20T11:00:00"), sleepUntil("2024-05-22T11:03:42"), run("2024-05-22T12:00:00")},
     {"2024-05-20T10:03:00", "2024-05-22T11:43:00"}},
    // This computer's clock an hour or a day ahead of the shop's from the
    // start, put right: what was kept under it is not trusted.
    {"ClockPutBackAnHour",
     kEvery5Minutes,
     {ahead(60), run("2024-05-20T11:00:00"), right(), run("2024-05-20T14:00:00")},
     {"2024-05-20T10:03:00", "2024-05-20T13:43:00"}},
    {"ClockPutBackADay",
     kEvery5Minutes,
     {ahead(24 * 60), run("2024-05-20T12:00:00"), right(), run("2024-05-20T14:00:00")},
     {"2024-05-20T11:03:00", "2024-05-20T11:43:00", "2024-05-20T12:03:00", "2024-05-20T13:43:00"}},
    {"ClockPutForwardADay",
     kEvery5Minutes,
     {run("2024-05-20T12:00:00"), sleepUntil("2024-05-21T12:00:42"), run("2024-05-21T13:00:00")},
     {"2024-05-20T11:03:00", "2024-05-20T11:43:00", "2024-05-21T12:03:00", "2024-05-21T12:43:00"}},
    // Nights that change the clock, with sales through them.
    {"ClosedOverTheSpringForward",
     kEvery5Minutes,
     {run("2024-03-30T20:00:00"), close(), open("2024-03-31T08:00:42"), run("2024-03-31T09:00:00")},
     {"2024-03-30T19:03:00", "2024-03-31T03:03:00", "2024-03-31T08:03:00", "2024-03-31T08:43:00"},
     "Europe/London"},
    {"AsleepOverTheFallBack",
     kEvery5Minutes,
     {run("2024-10-27T00:30:00"), sleepUntil("2024-10-27T03:03:42"), run("2024-10-27T04:00:00")},
     {"2024-10-26T23:43:00", "2024-10-27T03:43:00"},
     "Europe/London"},
    {"ClosedOverMidnightFarEast",
     kEvery5Minutes,
     {run("2024-05-20T22:00:00"), close(), open("2024-05-21T03:00:42"), run("2024-05-21T04:00:00")},
     {"2024-05-20T21:03:00", "2024-05-21T03:43:00"},
     "Pacific/Kiritimati"},
    {"ClosedOverMidnightFarWest",
     kEvery5Minutes,
     {run("2024-05-20T22:00:00"), close(), open("2024-05-21T03:00:42"), run("2024-05-21T04:00:00")},
     {"2024-05-20T21:03:00", "2024-05-21T03:43:00"},
     "Pacific/Pago_Pago"},

    // A week closed is read whole within an hour of the first run of the
    // schedule after the start, whatever the schedule.
    {"ClosedAWeekEvery1Min",
     kEveryMinute,
     {run("2024-05-13T12:00:00"), close(), open("2024-05-20T08:00:42"), readWithin(60), run("2024-05-20T09:30:00")},
     {"2024-05-13T11:03:00", "2024-05-20T09:00:00"}},
    {"ClosedAWeekEvery5Min",
     kEvery5Minutes,
     {run("2024-05-13T12:00:00"), close(), open("2024-05-20T08:00:42"), readWithin(60), run("2024-05-20T09:30:00")},
     {"2024-05-13T11:03:00", "2024-05-20T09:00:00"}},
    {"ClosedAWeekEvery12Hours",
     kEvery12Hours,
     {run("2024-05-14T00:00:00"), close(), open("2024-05-20T08:00:42"), readWithin(60)},
     {"2024-05-13T11:03:00", "2024-05-20T20:00:00"}},
    {"ClosedAWeekEvery24Hours",
     kEvery24Hours,
     {run("2024-05-14T12:00:00"), close(), open("2024-05-20T08:00:42"), readWithin(60)},
     {"2024-05-13T11:03:00", "2024-05-21T08:00:00"}},
    {"Closed3DaysEvery12Hours",
     kEvery12Hours,
     {run("2024-05-17T12:00:00"), close(), open("2024-05-20T08:00:42"), readWithin(60)},
     {"2024-05-16T11:03:00", "2024-05-20T20:00:00"}},
    {"Closed3DaysEvery24Hours",
     kEvery24Hours,
     {run("2024-05-17T12:00:00"), close(), open("2024-05-20T08:00:42"), readWithin(60)},
     {"2024-05-16T11:03:00", "2024-05-21T08:00:00"}},
    // The settings saved as they are, before the first run after a weekend
    // closed: the source reads on from where it stood.
    {"ASaveAfterAWeekendClosed",
     kEvery5Minutes,
     {run("2024-05-17T18:00:00"), close(), open("2024-05-20T08:00:42"), save(), run("2024-05-20T09:00:00")},
     {"2024-05-17T17:03:00", "2024-05-17T23:43:00", "2024-05-18T09:03:00", "2024-05-18T20:43:00",
      "2024-05-20T08:03:00", "2024-05-20T08:43:00"}},
    // This computer's clock ahead of the shop's for ten hours, then put
    // right: what was sold meanwhile was asked for before it was sold.
    {"ClockFiveHoursAheadForTenHours",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(5 * 60), run("2024-05-20T20:00:00"), right(), run("2024-05-20T21:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T20:43:00"}},
    {"ClockADayAheadForTenHours",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(24 * 60), run("2024-05-20T20:00:00"), right(), run("2024-05-20T21:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T20:43:00"}},
    // The same, put right while the app is closed: only the source's own
    // clock, which its replies tell, shows what the runs under it missed.
    {"ClockFiveHoursAheadPutRightWhileClosed",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(5 * 60), run("2024-05-20T20:00:00"), close(), right(),
      open("2024-05-21T08:00:42"), run("2024-05-21T09:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T20:43:00", "2024-05-21T08:03:00", "2024-05-21T08:43:00"}},
    {"ClockFiveHoursAheadOverMidnightPutRightWhileClosed",
     kEvery5Minutes,
     {run("2024-05-20T18:00:00"), ahead(5 * 60), run("2024-05-20T23:30:00"), close(), right(),
      open("2024-05-21T10:00:42"), run("2024-05-21T11:00:00")},
     {"2024-05-20T17:03:00", "2024-05-20T23:43:00", "2024-05-21T10:03:00", "2024-05-21T10:43:00"}},
    // Three days ahead: further than reading follows the source's clock. What
    // the runs under it asked for before it was sold is read from where the
    // source's clock stood as it ran ahead, once it is right again, put right
    // while the app runs or while it is closed.
    {"ClockThreeDaysAheadForTwoDays",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(3 * 24 * 60), run("2024-05-22T10:00:00"), right(), run("2024-05-22T11:00:00")},
     {"2024-05-20T09:03:00", "2024-05-22T10:43:00"}},
    {"ClockThreeDaysAheadPutRightWhileClosed",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(3 * 24 * 60), run("2024-05-20T20:00:00"), close(), right(),
      open("2024-05-24T08:00:42"), run("2024-05-24T09:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T20:43:00", "2024-05-24T08:03:00", "2024-05-24T08:43:00"}},
    {"ClockThreeDaysAheadPutRightWhileClosedOpenedBeforeItsPlace",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(3 * 24 * 60), run("2024-05-20T20:00:00"), close(), right(),
      open("2024-05-21T08:00:42"), run("2024-05-21T09:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T20:43:00", "2024-05-21T08:03:00", "2024-05-21T08:43:00"}},
    // Three days ahead for less than reading goes back once it is right: nothing is lost.
    {"ClockThreeDaysAheadForTwoHours",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(3 * 24 * 60), run("2024-05-20T12:00:00"), right(), run("2024-05-20T13:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T13:43:00"}},
    {"ClockADayAndThreeMinutesAheadForTenHours",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(24 * 60 + 3), run("2024-05-20T20:00:00"), right(), run("2024-05-20T21:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T20:43:00"}},
    {"ClockThreeDaysBehindForADay",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(-3 * 24 * 60), run("2024-05-21T10:00:00"), right(), run("2024-05-21T11:00:00")},
     {"2024-05-20T09:03:00", "2024-05-21T10:43:00"}},
    // The source down the while: no reply tells the clock.
    {"ClockThreeDaysAheadDuringAnOutage",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), down(), ahead(3 * 24 * 60), run("2024-05-20T12:00:00"), right(),
      run("2024-05-20T13:00:00"), up(), run("2024-05-20T14:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T13:43:00"}},
    {"ClockThreeDaysAheadPutRightDuringAnOutage",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(3 * 24 * 60), run("2024-05-21T20:00:00"), down(), right(),
      run("2024-05-21T22:00:00"), up(), run("2024-05-21T23:00:00")},
     {"2024-05-20T09:03:00", "2024-05-21T22:43:00"}},
    {"ClockThreeDaysAheadSavedUnderIt",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(3 * 24 * 60), run("2024-05-21T10:00:00"), save(), run("2024-05-21T12:00:00"),
      right(), run("2024-05-21T13:00:00")},
     {"2024-05-20T09:03:00", "2024-05-21T12:43:00"}},
    {"ClockThreeDaysAheadRestartedUnderIt",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(3 * 24 * 60), run("2024-05-21T10:00:00"), close(), open("2024-05-21T10:30:42"),
      run("2024-05-21T12:00:00"), right(), run("2024-05-21T13:00:00")},
     {"2024-05-20T09:03:00", "2024-05-21T12:43:00"}},
    {"ClockThreeDaysAheadPutRightWhileClosedOpenedBetween",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(3 * 24 * 60), run("2024-05-20T20:00:00"), close(), right(),
      open("2024-05-22T08:00:42"), run("2024-05-22T09:00:00")},
     {"2024-05-20T09:03:00", "2024-05-22T08:43:00"}},
    {"ClockThreeDaysAheadPutThreeHoursBehind",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(3 * 24 * 60), run("2024-05-22T10:00:00"), ahead(-180),
      run("2024-05-22T12:00:00"), right(), run("2024-05-22T13:00:00")},
     {"2024-05-20T09:03:00", "2024-05-22T12:43:00"}},
    {"ClockThreeDaysAheadRunsOverlap",
     kEvery5Minutes,
     {run("2024-05-20T10:00:00"), ahead(3 * 24 * 60), overlap("2024-05-20T12:00:00"), right(),
      overlap("2024-05-20T13:00:00"), run("2024-05-20T14:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T13:43:00"}},
    {"ClockThreeDaysAheadEvery24Hours",
     kEvery24Hours,
     {run("2024-05-21T10:00:00"), ahead(3 * 24 * 60), run("2024-05-23T10:00:00"), right(), run("2024-05-24T10:00:00")},
     {"2024-05-20T09:03:00", "2024-05-24T09:43:00"}},
    {"ClockTwoDaysAheadOverTheDatesTurn",
     kEvery5Minutes,
     {run("2024-05-18T01:00:00"), ahead(2 * 24 * 60), run("2024-05-18T03:00:00"), right(), run("2024-05-18T04:00:00")},
     {"2024-05-17T21:00:00", "2024-05-18T23:00:00"}},
    {"ClockThreeDaysAheadOverMidnightFarEast",
     kEvery5Minutes,
     {run("2024-05-20T22:00:00"), ahead(3 * 24 * 60), run("2024-05-21T02:00:00"), right(), run("2024-05-21T03:00:00")},
     {"2024-05-20T21:03:00", "2024-05-21T03:43:00"},
     "Pacific/Kiritimati"},
    {"ClockThreeDaysAheadOverMidnightFarWest",
     kEvery5Minutes,
     {run("2024-05-20T22:00:00"), ahead(3 * 24 * 60), run("2024-05-21T02:00:00"), right(), run("2024-05-21T03:00:00")},
     {"2024-05-20T21:03:00", "2024-05-21T03:43:00"},
     "Pacific/Pago_Pago"},
    {"ClockThreeDaysAheadOverTheSpringForward",
     kEvery5Minutes,
     {run("2024-03-30T22:00:00"), ahead(3 * 24 * 60), run("2024-03-31T04:00:00"), right(), run("2024-03-31T05:00:00")},
     {"2024-03-30T21:03:00", "2024-03-31T04:43:00"},
     "Europe/London"},
    // The settings saved as they are during the catch-up after a week closed.
    {"ASaveDuringACatchUp",
     kEvery5Minutes,
     {run("2024-05-13T12:00:00"), close(), open("2024-05-20T08:00:42"), fire(), save(), run("2024-05-20T09:00:00")},
     {"2024-05-13T11:03:00", "2024-05-20T08:43:00"}},

    // Pages a run reads: two. Days closed of a sale every two minutes, ten a
    // page where the source says, past dates and windows cut, and an open
    // date (Foodics reads yesterday's all day) of more pages than a run reads.
    {"PastDatesOfMorePagesThanARunReads",
     kEvery5Minutes,
     {run("2024-05-17T12:00:00"), close(), open("2024-05-19T08:00:42"), run("2024-05-19T08:30:00")},
     {"2024-05-17T11:03:00", "2024-05-18T23:43:00"},
     nullptr,
     2,
     2},
    {"AnOpenDateOfMorePagesThanARunReads",
     kEvery5Minutes,
     {run("2024-05-18T09:00:00"), close(), open("2024-05-19T08:00:42"), run("2024-05-19T09:00:00")},
     {"2024-05-18T08:03:00", "2024-05-18T23:43:00"},
     nullptr,
     5,
     2},
    // Closed overnight, then an open date of more pages than a run reads, read
    // again all day: its cut runs must not hold the date the schedule asks.
    {"PagesCutOverMidnightClosed",
     kEvery5Minutes,
     {run("2024-05-18T21:00:00"), close(), open("2024-05-19T08:00:42"), run("2024-05-19T10:00:00")},
     {"2024-05-18T08:03:00", "2024-05-19T09:43:00"},
     nullptr,
     5,
     2},
    // A service of 30 calls a minute (429 with Retry-After past them), a
    // day of 400 sales (forty pages of ten) and one sale the day after: the
    // day read on from its kept page, and the next once it is whole.
    {"ThirtyCallsAMinuteADayOf40Pages",
     kEvery5Minutes,
     {run("2024-05-19T09:30:00"), close(), open("2024-05-21T01:40:42"), run("2024-05-21T06:00:00")},
     {"2024-05-19T08:00:00", "2024-05-19T09:06:30", "2024-05-20T21:00:00", "2024-05-20T21:00:00"},
     nullptr, 20, 0, 30, "2024-05-19T07:00:42", nullptr, nullptr, 10},
    {"ThirtyCallsAMinuteADayOf40PagesRestartedAMinuteOn",
     kEvery5Minutes,
     {run("2024-05-19T09:30:00"), close(), open("2024-05-21T01:40:42"), close(), open("2024-05-21T01:41:42"),
      run("2024-05-21T06:00:00")},
     {"2024-05-19T08:00:00", "2024-05-19T09:06:30", "2024-05-20T21:00:00", "2024-05-20T21:00:00"},
     nullptr, 20, 0, 30, "2024-05-19T07:00:42", nullptr, nullptr, 10},
    {"ThirtyCallsAMinuteADayOf40PagesRestartedOnceTheDateTurned",
     kEvery5Minutes,
     {run("2024-05-19T09:30:00"), close(), open("2024-05-21T01:40:42"), close(), open("2024-05-21T02:06:00"),
      run("2024-05-21T06:00:00")},
     {"2024-05-19T08:00:00", "2024-05-19T09:06:30", "2024-05-20T21:00:00", "2024-05-20T21:00:00"},
     nullptr, 20, 0, 30, "2024-05-19T07:00:42", nullptr, nullptr, 10},
    // A month closed at 30 calls a minute and 20 pages a run, a sale every
    // quarter of an hour: read within a day of runs.
    {"ClosedAMonthAtThirtyCallsAMinute",
     kEvery5Minutes,
     {run("2024-04-19T11:00:00"), close(), open("2024-05-20T10:00:42"), run("2024-05-20T11:00:00")},
     {"2024-04-19T10:00:00", "2024-05-20T10:00:00"},
     nullptr, 15, 20, 30},

    // Over the business date's turn (02:00 with the look-back): closed,
    // unreachable and restarted, asleep, the clock hours ahead and behind.
    {"ClosedThreeHoursOverTheDatesTurn",
     kEvery5Minutes,
     {run("2024-05-18T00:30:00"), close(), open("2024-05-18T03:30:42"), run("2024-05-18T04:30:00")},
     {"2024-05-17T21:00:00", "2024-05-18T23:00:00"}},
    {"DownThreeHoursOverTheDatesTurnRestartedDuring",
     kEvery5Minutes,
     {run("2024-05-18T00:30:00"), down(), run("2024-05-18T02:10:00"), close(), open("2024-05-18T02:10:42"),
      run("2024-05-18T03:30:00"), up(), run("2024-05-18T04:30:00")},
     {"2024-05-17T21:00:00", "2024-05-18T23:00:00"}},
    {"DownThreeHoursOverTheDatesTurnRestartedAfter",
     kEvery5Minutes,
     {run("2024-05-18T00:30:00"), down(), run("2024-05-18T03:30:00"), up(), close(), open("2024-05-18T03:30:42"),
      run("2024-05-18T04:30:00")},
     {"2024-05-17T21:00:00", "2024-05-18T23:00:00"}},
    {"AsleepThreeHoursOverTheDatesTurn",
     kEvery5Minutes,
     {run("2024-05-18T00:30:00"), sleepUntil("2024-05-18T03:30:42"), run("2024-05-18T04:30:00")},
     {"2024-05-17T21:00:00", "2024-05-18T23:00:00"}},
    {"ClockThreeHoursAheadOverTheDatesTurn",
     kEvery5Minutes,
     {run("2024-05-17T22:00:00"), ahead(180), run("2024-05-18T03:00:00"), right(), run("2024-05-18T04:00:00")},
     {"2024-05-17T21:00:00", "2024-05-18T23:00:00"}},
    {"ClockThreeHoursBehindOverTheDatesTurn",
     kEvery5Minutes,
     {run("2024-05-18T00:30:00"), ahead(-180), run("2024-05-18T05:00:00"), right(), run("2024-05-18T06:00:00")},
     {"2024-05-17T21:00:00", "2024-05-18T23:00:00"}},
    {"ClockADayAheadForTwoHours",
     kEvery5Minutes,
     {run("2024-05-18T10:00:00"), ahead(24 * 60), run("2024-05-18T12:00:00"), right(), run("2024-05-18T13:00:00")},
     {"2024-05-18T09:00:00", "2024-05-18T23:00:00"}},
    {"ClockADayBehindForADay",
     kEvery5Minutes,
     {run("2024-05-18T10:00:00"), ahead(-24 * 60), run("2024-05-19T10:00:00"), right(), run("2024-05-19T11:00:00")},
     {"2024-05-18T09:00:00", "2024-05-19T23:00:00"}},
    {"ClockADayBehindWhileClosed",
     kEvery5Minutes,
     {run("2024-05-17T20:00:00"), close(), ahead(-24 * 60), open("2024-05-18T08:00:42"), run("2024-05-19T08:00:00"),
      right(), run("2024-05-19T09:00:00")},
     {"2024-05-17T19:00:00", "2024-05-18T23:00:00"}},
    {"AsleepOverSantiagosLongNight",
     kEvery5Minutes,
     {run("2024-04-06T20:00:00"), sleepUntil("2024-04-07T08:00:42"), run("2024-04-07T09:00:00")},
     {"2024-04-06T17:00:00", "2024-04-07T23:00:00"},
     "America/Santiago"},
    {"ClosedOverSantiagosNightWithoutMidnight",
     kEvery5Minutes,
     {run("2024-09-07T20:00:00"), close(), open("2024-09-08T08:00:42"), run("2024-09-08T09:00:00")},
     {"2024-09-07T17:00:00", "2024-09-08T23:00:00"},
     "America/Santiago"},
    // A catch-up of a 24 h schedule, a day a run, and the clock put back (as
    // a time sync after a boot with a clock ahead) or forward while a run is
    // to follow: a few runs more at the most.
    {"ClockPutBack30HoursDuringACatchUpEvery24Hours",
     kEvery24Hours,
     {run("2024-05-17T12:00:00"), close(), open("2024-05-20T08:00:42"), fire(), ahead(-30 * 60),
      fewRuns("2024-05-22T09:00:00", 8), right(), run("2024-05-23T09:00:00")},
     {"2024-05-16T11:03:00", "2024-05-21T08:00:00"}},
    {"ClockPutBack50HoursDuringACatchUpEvery24Hours",
     kEvery24Hours,
     {run("2024-05-17T12:00:00"), close(), open("2024-05-20T08:00:42"), fire(), ahead(-50 * 60),
      fewRuns("2024-05-22T09:00:00", 8), right(), run("2024-05-23T09:00:00")},
     {"2024-05-16T11:03:00", "2024-05-21T08:00:00"}},
    {"ClockPutForward20HoursDuringACatchUpEvery24Hours",
     kEvery24Hours,
     {run("2024-05-17T12:00:00"), close(), open("2024-05-20T08:00:42"), fire(), ahead(20 * 60),
      fewRuns("2024-05-22T09:00:00", 8), right(), run("2024-05-23T09:00:00")},
     {"2024-05-16T11:03:00", "2024-05-21T08:00:00"}},
    {"ClockPutForwardADayDuringACatchUpEvery24Hours",
     kEvery24Hours,
     {run("2024-05-17T12:00:00"), close(), open("2024-05-20T08:00:42"), fire(), ahead(24 * 60),
      fewRuns("2024-05-22T09:00:00", 8), right(), run("2024-05-23T09:00:00")},
     {"2024-05-16T11:03:00", "2024-05-21T08:00:00"}},
    // A service of 30 calls a minute and a date of forty pages finished the
    // night before: a day of runs reads it whole once, and the next date as
    // soon as it has turned.
    // Runs every minute cost every source a day of them; the date read
    // whole is the business-date source's.
    {"ThirtyCallsAMinuteADayAfterA40PageDateEvery1Min",
     kEveryMinute,
     {run("2024-05-20T01:00:00"), fewRuns("2024-05-21T03:00:00", 10, 3), caughtUp()},
     {"2024-05-19T08:00:00", "2024-05-19T09:06:30", "2024-05-20T21:00:00", "2024-05-20T21:00:00"},
     nullptr, 20, 0, 30, "2024-05-19T07:00:42", nullptr, nullptr, 10, Told::date, false,
     [](Type system) { return system == Type::foodics; }},
    // Oracle Hospitality reads its one fixed range in one request: it has no
    // date to read whole, and each of its runs would read all 400 sales.
    {"ThirtyCallsAMinuteADayAfterA40PageDateEvery5Min",
     kEvery5Minutes,
     {run("2024-05-20T01:00:00"), fewRuns("2024-05-21T03:00:00", 10, 3), caughtUp()},
     {"2024-05-19T08:00:00", "2024-05-19T09:06:30", "2024-05-20T21:00:00", "2024-05-20T21:00:00"},
     nullptr, 20, 0, 30, "2024-05-19T07:00:42", nullptr, nullptr, 10, Told::date, false,
     [](Type system) { return system != Type::oraclePMS; }},
    // This computer's clock five hours ahead for a run, put right while the
    // app is closed, its source telling no time of its own: the authority's
    // replies tell it; where no reply does, what may be unread is named.
    {"ClockFiveHoursAheadForARunNoDateTheAuthorityTells",
     kEvery5Minutes,
     {run("2024-05-20T21:00:00"), ahead(5 * 60), run("2024-05-20T21:04:00"), close(), right(),
      open("2024-05-21T08:00:42"), run("2024-05-21T09:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T23:43:00", "2024-05-21T08:03:00", "2024-05-21T08:43:00"},
     nullptr, 20, 0, 0, nullptr, nullptr, nullptr, 0, Told::none, true},
    {"ClockFiveHoursAheadForARunMalformedDateTheAuthorityTells",
     kEvery5Minutes,
     {run("2024-05-20T21:00:00"), ahead(5 * 60), run("2024-05-20T21:04:00"), close(), right(),
      open("2024-05-21T08:00:42"), run("2024-05-21T09:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T23:43:00", "2024-05-21T08:03:00", "2024-05-21T08:43:00"},
     nullptr, 20, 0, 0, nullptr, nullptr, nullptr, 0, Told::malformed, true},
    {"ClockFiveHoursAheadForARunNoDateNoneTells",
     kEvery5Minutes,
     {run("2024-05-20T21:00:00"), ahead(5 * 60), run("2024-05-20T21:04:00"), close(), right(),
      open("2024-05-21T08:00:42"), run("2024-05-21T09:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T23:43:00", "2024-05-21T08:03:00", "2024-05-21T08:43:00"},
     nullptr, 20, 0, 0, nullptr, nullptr, nullptr, 0, Told::none},
    {"ClockFiveHoursAheadForARunMalformedDateNoneTells",
     kEvery5Minutes,
     {run("2024-05-20T21:00:00"), ahead(5 * 60), run("2024-05-20T21:04:00"), close(), right(),
      open("2024-05-21T08:00:42"), run("2024-05-21T09:00:00")},
     {"2024-05-20T09:03:00", "2024-05-20T23:43:00", "2024-05-21T08:03:00", "2024-05-21T08:43:00"},
     nullptr, 20, 0, 0, nullptr, nullptr, nullptr, 0, Told::malformed},
    // Reading goes back 62 days: a source closed two months reads every
    // sale from 62 days before it opens; one closed a day longer names
    // what it leaves unread.
    {"ClosedTwoMonthsTo62DaysBack",
     kEvery5Minutes,
     {run("2024-05-17T20:00:00"), close(), open("2024-07-18T08:00:42"), run("2024-07-18T09:00:00")},
     {"2024-05-17T17:00:00", "2024-05-18T12:00:00", "2024-07-17T20:00:00", "2024-07-18T10:00:00"}},
    {"ClosedTwoMonthsTo63DaysBack",
     kEvery5Minutes,
     {run("2024-05-17T20:00:00"), close(), open("2024-07-19T08:00:42"), run("2024-07-19T09:00:00")},
     {"2024-05-17T17:00:00", "2024-05-18T12:00:00", "2024-07-18T20:00:00", "2024-07-19T10:00:00"},
     nullptr, 20, 0, 0, nullptr, "2024-05-18T08:01:00", "not read: reading goes back"},
};

[[maybe_unused]] void PrintTo(const Closure& c, std::ostream* out) { *out << c.name; }

// [from, to) of a failed-fetch entry "…what was sold from <from> to <to> was
// not read…", as local times; none where it names no such span.
std::optional<std::pair<std::int64_t, std::int64_t>> namedSpan(const std::string& entry) {
    const std::string fromMark = "what was sold from ", toMark = " to ", endMark = " was not read";
    const auto from = entry.find(fromMark);
    const auto end = entry.find(endMark);
    if (from == std::string::npos || end == std::string::npos) return std::nullopt;
    const auto to = entry.rfind(toMark, end);
    if (to == std::string::npos || to < from) return std::nullopt;
    const auto a = parseIsoDateTime(entry.substr(from + fromMark.size(), to - from - fromMark.size()));
    const auto b = parseIsoDateTime(entry.substr(to + toMark.size(), end - to - toMark.size()));
    if (!a || !b) return std::nullopt;
    return std::pair{a->micros, b->micros};
}

class ClosureTable : public SaleSourceBed, public ::testing::WithParamInterface<std::tuple<SaleSource, Closure>> {
protected:
    // A sale every `every` µs within each pair of `open`, numbered from 1001.
    void sell(const std::vector<const char*>& open, std::int64_t every) {
        for (std::size_t i = 0; i + 1 < open.size(); i += 2)
            for (std::int64_t t = localTime(open[i]).micros; t <= localTime(open[i + 1]).micros; t += every)
                sales.push_back({std::to_string(1001 + sales.size()), {t, false}});
    }

    // --- The schedule, on the shop's clock -----------------------------------

    // The shop's clock is the one that is never set: this computer's steady clock.
    void steadyByTheShop() {
        services->replyClock.setSteady([this] { return shop; });
    }
    // Sets the shop's clock, and this computer's with it.
    void setShopTime(std::int64_t micros) {
        shop = micros;
        clock.t = {micros + aheadMicros, false};
        latest = std::max(latest, micros);
    }
    // The app's start: the start's run has ended; the schedule's first
    // expiry comes a period on.
    void startApp(std::int64_t at) {
        setShopTime(at);
        openedAt = at;
        askedAtStart = server.requests.size();
        steadyByTheShop();
        ASSERT_TRUE(startFromStore());
        waitForRuns();
        nextExpiry = at + period;
        firstExpiry = nextExpiry;
        noteFollowUp();
    }
    // A follow-up asked for by the runs that have just ended, in the shop's
    // time; the authority's reply to the queue's posting after them, where it tells the time.
    void noteFollowUp() {
        if (authorityTells) services->replyClock.noteReplyDate(shopDate());
        followUp.reset();
        if (const auto due = timer->followUpAt()) followUp = std::max(shop, due->micros - aheadMicros);
    }
    // Fires the schedule's expiries and follow-ups due up to `until`, in order.
    void runUntil(std::int64_t until, const std::function<bool()>& done = {}) {
        while (std::min(followUp.value_or(nextExpiry), nextExpiry) <= until) {
            fireNext();
            if (done && done()) return;
        }
    }
    // The schedule's next expiry or follow-up, whichever comes first.
    void fireNext() {
        const bool soon = followUp && *followUp < nextExpiry;
        setShopTime(soon ? *followUp : nextExpiry);
        if (soon) {
            EXPECT_TRUE(periodic->fireSoon()) << "the follow-up is not pending";
        } else {
            EXPECT_TRUE(periodic->fire()) << "the schedule is not running";
            nextExpiry += period;
        }
        waitForRuns();
        noteFollowUp();
    }
    void runUntil(const char* until) { runUntil(localTime(until).micros); }
    // The timer counts only while the computer is awake: it fires once on waking.
    void wake(std::int64_t at) {
        setShopTime(at);
        EXPECT_TRUE(periodic->fire());
        nextExpiry = at + period;
        waitForRuns();
        noteFollowUp();
    }
    void overlap(Type system, const char* until) {
        slowMs = 40;
        const std::int64_t end = localTime(until).micros;
        while (nextExpiry + period <= end) {
            for (int i = 0; i < 2; ++i) {
                setShopTime(nextExpiry);
                nextExpiry += period;
                EXPECT_TRUE(periodic->fire());
            }
            // A date read whole is not asked again until the next turns: of
            // two Foodics runs at once, the later may have nothing to ask.
            if (system != Type::foodics) EXPECT_EQ(services->runs.running(), 2) << "the runs do not overlap";
            waitForRuns();
            noteFollowUp();
        }
        slowMs = 0;
    }

    // --- What the shop expects ----------------------------------------------

    // Whether `sale` is for the runs so far to have read: it was made, and a
    // source that reads business dates has reached its date (the day before
    // the start of the window the last expiry handed, less the look-back).
    bool due(const SaleSource& row, const Sale& sale, std::int64_t madeBy) const {
        if (sale.time.micros > madeBy) return false;
        if (row.system != Type::foodics) return true;
        const store::DateTime windowStart{lastHandedStart - 2 * kHour - kDay, false};
        return localDay(sale.time) <= localDay(windowStart);
    }
    Numbers missing(const SaleSource& row, std::int64_t madeBy) const {
        Numbers lost;
        for (const Sale& s : sales)
            if (due(row, s, madeBy) && !queue->isQueued(s.number)) lost.push_back(s.number);
        return lost;
    }
    std::string firstTime(const Numbers& lost) const {
        return lost.empty() ? std::string() : isoText(sales.at(std::stoul(lost.front()) - 1001).time);
    }
    // Every sale made before the app's start (what was sold while it was
    // closed) is queued within `minutes` of the schedule's first expiry after
    // the start; says how long it took and what it asked.
    void readWithin(const SaleSource& row, const Closure& closure, int minutes) {
        const std::int64_t first = firstExpiry;
        const auto read = [&] {
            lastHandedStart = handedStart();
            return missing(row, openedAt).empty();
        };
        std::optional<std::int64_t> at;
        if (read()) at = shop;
        if (!at) runUntil(first + minutes * kMinute, [&] {
                if (read()) at = shop;
                return at.has_value();
            });
        const Numbers lost = missing(row, openedAt);
        EXPECT_TRUE(at) << lost.size() << " sales made while the app was closed not queued " << minutes
                        << " minutes after the first run of the schedule, the first at " << firstTime(lost);
        if (at)
            std::cout << row.name << ", " << closure.name << ": read whole " << (*at - openedAt) / 1'000'000
                      << " s after the start (the first run of the schedule " << (first - openedAt) / 1'000'000
                      << " s after it), " << server.requests.size() - askedAtStart << " requests from the start\n";
    }
    // Runs until `step.at`: the runs that follow others number at most
    // `step.minutes`, and with `step.perRun`, the requests at most that many
    // a run besides kReadOnce. Says how many runs and requests it took.
    void fewRuns(const SaleSource& row, const Closure& closure, const Step& step) {
        const std::int64_t until = localTime(step.at).micros;
        const qsizetype askedBefore = server.requests.size();
        int runs = 0;
        int following = 0;
        while (following <= step.minutes && std::min(followUp.value_or(nextExpiry), nextExpiry) <= until) {
            if (followUp && *followUp < nextExpiry) ++following;
            ++runs;
            fireNext();
        }
        const qsizetype asked = server.requests.size() - askedBefore;
        EXPECT_LE(following, step.minutes) << "runs follow each other";
        if (step.perRun)
            EXPECT_LE(asked, qsizetype{step.perRun} * runs + kReadOnce) << "runs read again what they have read";
        std::cout << row.name << ", " << closure.name << ": " << runs << " runs (" << following
                  << " following another), " << asked << " requests\n";
    }
    // Every sale made whose date the schedule has reached is queued.
    void caughtUp(const SaleSource& row) {
        lastHandedStart = handedStart();
        const Numbers lost = missing(row, shop);
        EXPECT_TRUE(lost.empty()) << lost.size() << " sales made not queued, the first at " << firstTime(lost);
    }
    // The start of the window the schedule last handed, on this computer's clock.
    std::int64_t handedStart() const { return timer->window() ? timer->window()->previousScheduledTime.micros - period : 0; }

    std::int64_t period = 5 * kMinute;
    std::int64_t shop = 0;        // the shop's clock
    std::int64_t nextExpiry = 0;  // of the schedule's period, on the shop's clock
    std::int64_t firstExpiry = 0;
    std::int64_t openedAt = 0;    // the app's last start
    qsizetype askedAtStart = 0;   // the requests the source had had by then
    std::optional<std::int64_t> followUp;
    std::int64_t lastHandedStart = 0;
    bool authorityTells = false;
    // The latest the shop's clock has shown: a clock put back has seen what was sold before.
    std::int64_t latest = 0;
};

TEST_P(ClosureTable, EverySaleIsQueued) {
    const auto& [row, closure] = GetParam();
    const std::optional<LocalZone> zone = closure.zone ? std::optional<LocalZone>(std::in_place, closure.zone) : std::nullopt;
    period = closure.schedule.micros;
    told = closure.told;
    authorityTells = closure.authorityTells;
    sell(closure.open, closure.saleSeconds ? closure.saleSeconds * 1'000'000LL : closure.saleMinutes * kMinute);
    serve(row);
    if (closure.pagesPerRun) services->pagesPerRun = closure.pagesPerRun;
    std::optional<LimitedService> limited;
    if (closure.perMinute) limited.emplace(server, clock, "/", closure.perMinute);
    // Tokens that outlast the test: their refresh is not what is tested here.
    if (row.system == Type::quickBookOnline)
        storeQuickBookCredentials(server, *store, shifted(localTime(closure.open.back()), 30 * kDay));
    ThirdPartyConfig f = form(row.system);
    f.scheduleDuration = closure.schedule.amount;
    f.scheduleDurationUnit = closure.schedule.unit;
    row.complete(f);
    configure(f);
    // The app starts an hour before the shop opens.
    startApp(closure.starts ? localTime(closure.starts).micros
                            : localTime(closure.open.front()).micros - kHour + 42'000'000);
    for (const Step& step : closure.steps) {
        switch (step.kind) {
        case Step::run: runUntil(step.at); break;
        case Step::close: restart(); break;
        case Step::open: startApp(localTime(step.at).micros); break;
        case Step::sleep: wake(localTime(step.at).micros); break;
        case Step::overlap: overlap(row.system, step.at); break;
        case Step::down: down = true; break;
        case Step::up: down = false; break;
        case Step::ahead:
            aheadMicros = step.minutes * kMinute;
            setShopTime(shop);
            break;
        case Step::right:
            aheadMicros = 0;
            setShopTime(shop);
            break;
        case Step::save:
            configure(f);
            ASSERT_TRUE(engine->restart());
            waitForRuns();
            nextExpiry = shop + period;
            noteFollowUp();
            break;
        case Step::fire: fireNext(); break;
        case Step::readWithin: readWithin(row, closure, step.minutes); break;
        case Step::fewRuns: fewRuns(row, closure, step); break;
        case Step::caughtUp: caughtUp(row); break;
        }
    }
    // Two days on, the clock right and the source up, everything made is for
    // the schedule to have read: the computer wakes, and the schedule runs
    // two periods more, and on while its runs follow each other.
    aheadMicros = 0;
    down = false;
    limited.reset();
    const std::int64_t lastSale = sales.empty() ? shop : sales.back().time.micros;
    wake(std::max(shop, lastSale) + 2 * kDay + 3 * kHour);
    const std::int64_t twoPeriods = shop + 2 * period + kMinute;
    for (int i = 0; i < 5000 && (followUp || nextExpiry <= twoPeriods); ++i) fireNext();
    lastHandedStart = handedStart();
    Numbers made;
    for (const Sale& s : sales)
        if (s.time.micros <= latest) made.push_back(s.number);
    std::sort(made.begin(), made.end());
    const Numbers got = queuedNumbers();
    Numbers lost;
    std::set_difference(made.begin(), made.end(), got.begin(), got.end(), std::back_inserter(lost));
    // A span an entry names as not read for a clock that ran ahead holds a
    // sale that was lost.
    const auto madeAt = [&](const std::string& number) { return sales.at(std::stoul(number) - 1001).time.micros; };
    for (const std::string& entry : storedConfig()->failedFetches) {
        const auto span = namedSpan(entry);
        if (!span || entry.find("clock ran") == std::string::npos) continue;
        const auto within = [&](const std::string& n) { return madeAt(n) >= span->first && madeAt(n) < span->second; };
        EXPECT_TRUE(std::any_of(lost.begin(), lost.end(), within)) << "names what was not lost: " << entry;
    }
    // Where no reply told the time, what a clock put right may have left
    // unread is named; the check above holds each such span to a lost sale.
    if (closure.told != Told::date && !closure.authorityTells)
        for (const std::string& entry : storedConfig()->failedFetches)
            if (const auto span = namedSpan(entry); span && entry.find("clock ran") != std::string::npos)
                std::erase_if(lost, [&](const std::string& n) { return madeAt(n) >= span->first && madeAt(n) < span->second; });
    // What reading 62 days back leaves is named once.
    if (closure.unreadBefore && !lost.empty()) {
        std::erase_if(lost, [&](const std::string& number) {
            return sales.at(std::stoul(number) - 1001).time.micros < localTime(closure.unreadBefore).micros;
        });
        const auto& entries = storedConfig()->failedFetches;
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                [&](const std::string& e) { return e.find(closure.named) != std::string::npos; }),
                  1)
            << "what was not read is named once";
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << made.size() << " sales never queued, the first at "
                              << firstTime(lost);
    EXPECT_TRUE(std::includes(made.begin(), made.end(), got.begin(), got.end())) << "a sale not made was queued";
}

// Every source with every row that is for it.
std::vector<std::tuple<SaleSource, Closure>> everySourceAndRow() {
    std::vector<SaleSource> sources = saleSources();
    sources.insert(sources.end(), daySources().begin(), daySources().end());
    std::vector<std::tuple<SaleSource, Closure>> rows;
    for (const SaleSource& source : sources)
        for (const Closure& closure : kClosures)
            if (!closure.forSource || closure.forSource(source.system)) rows.emplace_back(source, closure);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Sources, ClosureTable, ::testing::ValuesIn(everySourceAndRow()),
                         [](const ::testing::TestParamInfo<std::tuple<SaleSource, Closure>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tuvek::testing
