// No sale lost while the app is closed, asleep or restarted, or its source
// is unreachable: a sale every 20 minutes while the shop is open, a run every
// 5 minutes while the app is, and every sale made is queued in the end.

#include "saleSources.h"
#include "text/isoTime.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::testing {
namespace {

// What happens to the app, in order: each step at its local time.
struct Step {
    enum Kind { run, close, open, sleep, down, up, overlap } kind;
    // run: until then; overlap: until then, two runs at once, the source slow;
    // close/open/sleep/down/up: at then
    const char* at;
};

struct Closure {
    const char* name;
    std::vector<Step> steps;        // after the app has started
    std::vector<const char*> open;  // pairs: the shop sells from, until
    const char* zone = nullptr;     // the computer's, where not the test mains'
};

const Closure kClosures[] = {
    {"Closed3Hours",
     {{Step::run, "2024-05-20T12:00:00"}, {Step::close, "2024-05-20T12:00:00"}, {Step::open, "2024-05-20T15:00:42"},
      {Step::run, "2024-05-20T16:00:00"}},
     {"2024-05-20T11:03:00", "2024-05-20T15:43:00"}},
    {"ClosedOvernight",
     {{Step::run, "2024-05-20T20:00:00"}, {Step::close, "2024-05-20T20:00:00"}, {Step::open, "2024-05-21T08:00:42"},
      {Step::run, "2024-05-21T09:00:00"}},
     {"2024-05-20T19:03:00", "2024-05-20T23:00:00", "2024-05-21T08:03:00", "2024-05-21T08:43:00"}},
    {"ClosedOverAWeekend",
     {{Step::run, "2024-05-17T18:00:00"}, {Step::close, "2024-05-17T18:00:00"}, {Step::open, "2024-05-20T08:00:42"},
      {Step::run, "2024-05-20T09:00:00"}},
     {"2024-05-17T17:03:00", "2024-05-17T23:43:00", "2024-05-18T09:03:00", "2024-05-18T20:43:00",
      "2024-05-20T08:03:00", "2024-05-20T08:43:00"}},
    {"OutageWithARestartDuringIt",
     {{Step::run, "2024-05-20T10:30:00"}, {Step::down, "2024-05-20T10:30:00"}, {Step::run, "2024-05-20T13:00:00"},
      {Step::close, "2024-05-20T13:00:00"}, {Step::open, "2024-05-20T13:01:42"}, {Step::run, "2024-05-20T13:30:00"},
      {Step::up, "2024-05-20T13:30:00"}, {Step::run, "2024-05-20T14:00:00"}},
     {"2024-05-20T10:03:00", "2024-05-20T13:43:00"}},
    {"OutageWithARestartAfterIt",
     {{Step::run, "2024-05-20T10:30:00"}, {Step::down, "2024-05-20T10:30:00"}, {Step::run, "2024-05-20T13:30:00"},
      {Step::up, "2024-05-20T13:30:00"}, {Step::close, "2024-05-20T13:30:00"}, {Step::open, "2024-05-20T13:40:42"},
      {Step::run, "2024-05-20T14:30:00"}},
     {"2024-05-20T10:03:00", "2024-05-20T14:13:00"}},
    // The timer does not count while the computer sleeps: it fires once on
    // waking, with the clock three hours on.
    {"Asleep3Hours",
     {{Step::run, "2024-05-20T11:00:00"}, {Step::sleep, "2024-05-20T14:03:42"}, {Step::run, "2024-05-20T15:00:00"}},
     {"2024-05-20T10:03:00", "2024-05-20T14:43:00"}},
    {"RunsOverlap",
     {{Step::run, "2024-05-20T11:00:00"}, {Step::overlap, "2024-05-20T14:00:00"}, {Step::run, "2024-05-20T15:00:00"}},
     {"2024-05-20T10:03:00", "2024-05-20T14:43:00"}},
    {"Asleep2Days",
     {{Step::run, "2024-05-20T11:00:00"}, {Step::sleep, "2024-05-22T11:03:42"}, {Step::run, "2024-05-22T12:00:00"}},
     {"2024-05-20T10:03:00", "2024-05-22T11:43:00"}},
    // A clock that ran ahead put right: what was kept under it is not trusted.
    {"ClockPutBackAnHour",
     {{Step::run, "2024-05-20T12:00:00"}, {Step::sleep, "2024-05-20T11:00:42"}, {Step::run, "2024-05-20T14:00:00"}},
     {"2024-05-20T11:03:00", "2024-05-20T13:43:00"}},
    {"ClockPutBackADay",
     {{Step::run, "2024-05-21T12:00:00"}, {Step::sleep, "2024-05-20T12:00:42"}, {Step::run, "2024-05-20T14:00:00"}},
     {"2024-05-21T11:03:00", "2024-05-21T11:43:00", "2024-05-20T12:03:00", "2024-05-20T13:43:00"}},
    {"ClockPutForwardADay",
     {{Step::run, "2024-05-20T12:00:00"}, {Step::sleep, "2024-05-21T12:00:42"}, {Step::run, "2024-05-21T13:00:00"}},
     {"2024-05-20T11:03:00", "2024-05-20T11:43:00", "2024-05-21T12:03:00", "2024-05-21T12:43:00"}},
    // Nights that change the clock, with sales through them.
    {"ClosedOverTheSpringForward",
     {{Step::run, "2024-03-30T20:00:00"}, {Step::close, "2024-03-30T20:00:00"}, {Step::open, "2024-03-31T08:00:42"},
      {Step::run, "2024-03-31T09:00:00"}},
     {"2024-03-30T19:03:00", "2024-03-31T03:03:00", "2024-03-31T08:03:00", "2024-03-31T08:43:00"},
     "Europe/London"},
    {"AsleepOverTheFallBack",
     {{Step::run, "2024-10-27T00:30:00"}, {Step::sleep, "2024-10-27T03:03:42"}, {Step::run, "2024-10-27T04:00:00"}},
     {"2024-10-26T23:43:00", "2024-10-27T03:43:00"},
     "Europe/London"},
    {"ClosedOverMidnightFarEast",
     {{Step::run, "2024-05-20T22:00:00"}, {Step::close, "2024-05-20T22:00:00"}, {Step::open, "2024-05-21T03:00:42"},
      {Step::run, "2024-05-21T04:00:00"}},
     {"2024-05-20T21:03:00", "2024-05-21T03:43:00"},
     "Pacific/Kiritimati"},
    {"ClosedOverMidnightFarWest",
     {{Step::run, "2024-05-20T22:00:00"}, {Step::close, "2024-05-20T22:00:00"}, {Step::open, "2024-05-21T03:00:42"},
      {Step::run, "2024-05-21T04:00:00"}},
     {"2024-05-20T21:03:00", "2024-05-21T03:43:00"},
     "Pacific/Pago_Pago"},
};

[[maybe_unused]] void PrintTo(const Closure& c, std::ostream* out) { *out << c.name; }

class ClosureTable : public SaleSourceBed, public ::testing::WithParamInterface<std::tuple<SaleSource, Closure>> {
protected:
    // A sale every 20 minutes within each pair of `open`, numbered from 1001.
    void sell(const std::vector<const char*>& open) {
        for (std::size_t i = 0; i + 1 < open.size(); i += 2)
            for (std::int64_t t = localTime(open[i]).micros; t <= localTime(open[i + 1]).micros; t += 20 * kMinute)
                sales.push_back({std::to_string(1001 + sales.size()), {t, false}});
    }
    void runUntil(const char* until) {
        const std::int64_t end = localTime(until).micros;
        while (clock.t.micros + 5 * kMinute <= end) {
            clock.t = shifted(clock.t, 5 * kMinute);
            tick();
            latest = std::max(latest, clock.t.micros);
        }
    }
    void overlap(const char* until) {
        slowMs = 40;
        const std::int64_t end = localTime(until).micros;
        while (clock.t.micros + 10 * kMinute <= end) {
            for (int i = 0; i < 2; ++i) {
                clock.t = shifted(clock.t, 5 * kMinute);
                EXPECT_TRUE(periodic->fire());
            }
            EXPECT_EQ(services->runs.running(), 2) << "the runs do not overlap";
            waitForRuns();
            latest = std::max(latest, clock.t.micros);
        }
        slowMs = 0;
    }
    void startAt(const char* at) {
        clock.set(at);
        ASSERT_TRUE(startFromStore());
        waitForRuns();
    }
    // The latest the clock has shown: a clock put back has seen what was sold before.
    std::int64_t latest = 0;
};

TEST_P(ClosureTable, EverySaleIsQueued) {
    const auto& [row, closure] = GetParam();
    const std::optional<LocalZone> zone = closure.zone ? std::optional<LocalZone>(std::in_place, closure.zone) : std::nullopt;
    sell(closure.open);
    serve(row);
    // Tokens that outlast the test: their refresh is not what is tested here.
    if (row.system == Type::quickBookOnline)
        storeQuickBookCredentials(server, *store, shifted(localTime(closure.open.back()), 30 * 24 * kHour));
    // The app starts an hour before the shop opens.
    clock.t = shifted(localTime(closure.open.front()), -kHour + 42'000'000);
    ThirdPartyConfig f = form(row.system);
    row.complete(f);
    configure(f);
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    for (const Step& step : closure.steps) {
        switch (step.kind) {
        case Step::run: runUntil(step.at); break;
        case Step::close: restart(); break;
        case Step::open: startAt(step.at); break;
        case Step::sleep:
            clock.set(step.at);
            tick();
            break;
        case Step::overlap: overlap(step.at); break;
        case Step::down: down = true; break;
        case Step::up: down = false; break;
        }
    }
    // A source whose reply waits a run to be verified (Semper POS) has it queued by the next.
    runUntil(isoText(shifted(clock.now(), 15 * kMinute)).c_str());
    Numbers made;
    for (const Sale& s : sales)
        if (s.time.micros <= latest) made.push_back(s.number);
    std::sort(made.begin(), made.end());
    const Numbers got = queuedNumbers();
    Numbers lost;
    std::set_difference(made.begin(), made.end(), got.begin(), got.end(), std::back_inserter(lost));
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << made.size() << " sales never queued, the first at "
                              << isoText(sales.at(std::stoul(lost.front()) - 1001).time);
    EXPECT_EQ(got.size(), made.size());
}

std::vector<SaleSource> windowedSources() {
    std::vector<SaleSource> rows;
    // Foodics reads business dates of its own.
    for (const SaleSource& row : saleSources())
        if (row.system != Type::foodics) rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Sources, ClosureTable,
                         ::testing::Combine(::testing::ValuesIn(windowedSources()), ::testing::ValuesIn(kClosures)),
                         [](const ::testing::TestParamInfo<std::tuple<SaleSource, Closure>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tuvek::testing
