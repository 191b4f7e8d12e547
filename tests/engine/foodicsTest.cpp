/*
 * Runs the foodics connector against a scripted local server and checks which business dates it
 * asks for, which orders reach the queue and what is stored afterwards. Most tests store a form,
 * start an integration, wait for its runs and then compare the recorded requests with the queue
 * and the stored config. The kept day, resumeDay, ties runs together: it is the first date not yet
 * read whole, and the next run goes on from it. Other tests call businessDate, datesToRead,
 * readPage or the transform service directly, without a start. The clock stands at 10:07:42 on
 * 2024-05-20 until a test moves it, so expected dates follow from that time.
 */
#include "text/isoTime.h"
#include "sourceFixtures.h"
#include "support/connectors/connectorTestBed.h"
#include "integration/connectors/foodics/main.h"
#include "integration/connectors/foodics/transformService.h"
#include "integration/connectors/foodics/transportService.h"

#include <gmock/gmock.h>

#include <QUrlQuery>

#include <functional>

namespace tuvek::testing {
namespace {

using foodics::FoodicsTransformService;

// Shared by the plain tests and, through inheritance, by the two parameterised fixtures below, so
// a change to the form here reaches all of them.
class FoodicsTest : public ConnectorTestBed {
protected:
    // Returned by value, so a test can change its own copy, for example to add a custom date,
    // without touching another start in the same test.
    ThirdPartyConfig foodicsForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::foodics);
        f.integrationApiToken = "api-token";
        f.defaultIntegrationRevenueCode = "R100";
        return f;
    }
    // The list covers the whole test and not just the latest start: after a second start the new
    // request is at index 1, which is why the counts below keep rising.
    QList<RecordedRequest> fetches() const { return server.requestsTo("/v5/orders"); }
};

// One reply is queued although three requests follow; for the later two only the targets are
// checked.
TEST_F(FoodicsTest, RequestForTheTimerWindowAndForACustomDate) {
    server.enqueue("GET", "/v5/orders", ScriptedReply::json(200, text(foodicsPage({}))));
    startWith(foodicsForm());  // at 10:07:42: yesterday's business date
    ASSERT_EQ(fetches().size(), 1);
    EXPECT_EQ(fetches()[0].target,
              "/v5/orders?filter%5Bbusiness_date%5D=2024-05-19&sort=created_at&page=1&include=products.product");
    EXPECT_EQ(fetches()[0].header("Authorization"), "Bearer api-token");

    // The custom date replaces the business date itself. It is not moved a day back as the
    // window's start is: 2024-05-01 is asked as 2024-05-01.
    ThirdPartyConfig custom = foodicsForm();
    custom.customDate = localTime("2024-05-01T00:00:00");
    startWith(custom);
    ASSERT_EQ(fetches().size(), 2);
    EXPECT_EQ(fetches()[1].target,
              "/v5/orders?filter%5Bbusiness_date%5D=2024-05-01&sort=created_at&page=1&include=products.product");
    // The tick asks for the same date.
    clock.set("2024-05-20T10:12:42");
    // The window has moved on five minutes, yet the custom date stays in force, so the target must
    // be equal to the last character.
    tick();
    ASSERT_EQ(fetches().size(), 3);
    EXPECT_EQ(fetches()[2].target, fetches()[1].target);
}

// The business date is the day before the window's start, asked until a
// look-back (2 h) past the end of the day after it.
TEST_F(FoodicsTest, TheDayBeforeStaysAskedALookBackPastItsEnd) {
    // Worked through: 01:55 on the 21st less two hours is 23:55 on the 20th, and the day before
    // that is the 19th. At 02:00 the look-back lands on 00:00 of the 21st, so the answer turns to
    // the 20th. The two middle rows hold that boundary from both sides.
    auto ctx = context();
    for (const auto& [start, date] :
         {std::pair{"2024-05-21T00:00:00", "2024-05-19"}, std::pair{"2024-05-21T01:55:00", "2024-05-19"},
          std::pair{"2024-05-21T02:00:00", "2024-05-20"}, std::pair{"2024-05-21T23:55:00", "2024-05-20"}}) {
        ctx.window = {localTime(start), localTime(start)};
        EXPECT_EQ(foodics::businessDate(ctx), date) << start;
    }
}

// The dates a run reads at 10:07 on 2024-05-20, when its rule asks 2024-05-19.
TEST_F(FoodicsTest, DatesFromTheFirstNotReadWholeToTheRulesInSteps) {
    // Each row sets up to three inputs, and they rank: a custom date beats the kept day, and the
    // kept day beats the last success. A kept day that is more than one day past the rule's date,
    // or is no calendar day, is ignored in favour of the rule's date.
    const struct {
        const char* name;
        // The first date not yet read whole, as an earlier run left it.
        std::optional<std::string> resumeDay;
        // Counts only where no day is kept. A success on 2024-05-17 had asked for the 16th, and
        // reading starts one date earlier still, on the 15th.
        const char* lastSuccess;
        const char* customDate;
        const char* first;  // read
        const char* last;
        const char* leftFor;  // the date left to a later run, if any
        // First and last date of the stretch that lies too far back. The oldest date still read is
        // 2024-03-18, which is 62 days before 2024-05-19, so a day kept at 2024-01-01 leaves out
        // everything up to 2024-03-17.
        std::optional<std::pair<std::string, std::string>> tooOld;
    } cases[] = {
        {"nothing kept: the rule's date", std::nullopt, nullptr, nullptr, "2024-05-19", "2024-05-19", nullptr, {}},
        {"kept three dates back", "2024-05-16", nullptr, nullptr, "2024-05-16", "2024-05-19", nullptr, {}},
        {"kept tomorrow, under a clock that ran ahead", "2024-05-21", nullptr, nullptr, "2024-05-19", "2024-05-19",
         nullptr, {}},
        {"kept a month ahead", "2024-06-30", nullptr, nullptr, "2024-05-19", "2024-05-19", nullptr, {}},
        {"a kept day that is no day", "2024-02-30", nullptr, nullptr, "2024-05-19", "2024-05-19", nullptr, {}},
        {"a success before dates were kept: the date before the one it asked", std::nullopt, "2024-05-17T10:00:00",
         nullptr, "2024-05-15", "2024-05-19", nullptr, {}},
        {"the kept day goes before the success", "2024-05-18", "2024-05-17T10:00:00", nullptr, "2024-05-18",
         "2024-05-19", nullptr, {}},
        {"19 dates: seven a run", "2024-05-01", nullptr, nullptr, "2024-05-01", "2024-05-07", "2024-05-08", {}},
        {"kept 62 dates back", "2024-03-18", nullptr, nullptr, "2024-03-18", "2024-03-24", "2024-03-25", {}},
        {"kept further back: the older dates are named", "2024-01-01", nullptr, nullptr, "2024-03-18", "2024-03-24",
         "2024-03-25", std::pair<std::string, std::string>{"2024-01-01", "2024-03-17"}},
        {"a custom date alone, kept nowhere", "2024-05-01", nullptr, "2024-04-01T00:00:00", "2024-04-01",
         "2024-04-01", nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThirdPartyConfig f = foodicsForm();
        f.resumeDay = c.resumeDay;
        if (c.lastSuccess) f.lastSuccessfulFetch = localTime(c.lastSuccess);
        if (c.customDate) f.customDate = localTime(c.customDate);
        // The function only plans: no integration is started and no request is sent, so a row
        // costs nothing but the config it builds.
        const plan::Days dates = foodics::datesToRead(context(std::make_shared<ThirdPartyConfig>(f)));
        ASSERT_FALSE(dates.read.empty());
        EXPECT_EQ(dates.read.front(), c.first);
        EXPECT_EQ(dates.read.back(), c.last);
        // The ends alone would not show a gap, so the whole list is compared with an unbroken run
        // of days.
        EXPECT_EQ(dates.read, RunContext::daysFrom(c.first, c.last));
        // The reach is the dates read plus the one left to a later run. For the row with 19 dates
        // it holds 2024-05-01 to 2024-05-08, eight entries, and firstOpen is 7, the index of the
        // date left over. A custom date gives a reach of one entry and a firstOpen of 0.
        std::vector<std::string> reach = dates.read;
        if (c.leftFor) reach.push_back(c.leftFor);
        EXPECT_EQ(dates.reach, reach);
        // Every date up to the rule's has closed: none is open.
        EXPECT_EQ(dates.firstOpen, c.customDate || c.leftFor ? reach.size() - 1 : reach.size());
        EXPECT_EQ(dates.cut, c.leftFor != nullptr);
        EXPECT_EQ(dates.tooOld, c.tooOld);
    }
    // The rule's date was read whole once it had closed: nothing to read until the next turns.
    ThirdPartyConfig f = foodicsForm();
    // Exactly one day past the rule's date means that everything is read. This differs from the
    // row above that keeps 2024-05-21, two days past it, where the kept day is dropped and the
    // rule's date is read again.
    f.resumeDay = "2024-05-20";
    EXPECT_TRUE(foodics::datesToRead(context(std::make_shared<ThirdPartyConfig>(f))).read.empty());
}

// Dates older than reading goes back are named once, for the custom date to read.
TEST_F(FoodicsTest, DatesTooOldToReadAreNamedOnce) {
    // A handler answers however many requests come, which suits a test whose runs ask for dozens
    // of dates; the enqueue used elsewhere supplies a single reply.
    server.handle("GET", "/v5/orders",
                  [](const RecordedRequest&) { return ScriptedReply::json(200, text(foodicsPage({}))); });
    auto config = configure(foodicsForm());
    // The kept day is set on the config after it was stored, and the same object is then handed to
    // the integration, so the first run already sees it.
    config->resumeDay = "2024-01-01";
    ThirdPartyIntegration(services, config).start();
    waitForRuns();
    // One empty page for each date, and seven dates a run: 2024-03-18 to 2024-03-24. An empty date
    // still counts as read, so the kept day moves to the 25th.
    ASSERT_EQ(fetches().size(), 7);
    EXPECT_TRUE(fetches()[0].target.contains("business_date%5D=2024-03-18&"));
    EXPECT_EQ(storedConfig()->resumeDay, "2024-03-25");
    ASSERT_EQ(storedConfig()->failedFetches.size(), 1u);
    EXPECT_NE(storedConfig()->failedFetches[0].find(
                  " Failed! foodics: what was sold from 2024-01-01 to 2024-03-17 was not read: reading goes back "
                  "at most 62 days. The custom date of developer mode reads a day of it where the source takes one."),
              std::string::npos)
        << storedConfig()->failedFetches[0];
    // Each turn moves the clock on five minutes. From 2024-03-25 to 2024-05-19 there are 56 dates,
    // eight runs of seven, so nine ticks are enough to catch up, and the clock is still on the
    // same day, with the same rule's date.
    for (int i = 0; i < 9; ++i) {
        clock.t = {clock.t.micros + 300'000'000, false};
        tick();
    }
    EXPECT_EQ(storedConfig()->resumeDay, "2024-05-20");
    // Still the one entry from the first run: the later runs start from a day within reach and
    // have nothing too old to name.
    EXPECT_EQ(storedConfig()->failedFetches.size(), 1u);
}

// Four dates to read, 2024-05-16 to 2024-05-19, one order each numbered by
// its day; one of them fails once, or has many pages, or loops. The runs
// that follow at once end, and the next tick reads on from the rule's date.
struct TroubleDate {
    // Also ends the name of the generated test, so it must be unique in the suite and hold only
    // characters that are valid in an identifier.
    const char* name;
    const char* date;
    // Its page `page`; none: it fails once.
    std::function<Json(std::int64_t page)> page;
    // Caps how far one run follows a date before giving up the rest. With 3, a date without end is
    // left after its third page; with 1000 this cap stays out of the way, so that only the lack of
    // new orders can end the date.
    std::int64_t maxPages;
    std::int64_t pagesPerRun;  // the app's where 0
    // A date given up counts as done and the kept day passes it. A date that failed, or that has
    // pages left for a later run, stays the kept day and holds back the dates after it.
    const char* keptAfterOneRun;
    // Numbers on the troubled date start with 17 and carry the page, so 1703 is page 3 of the
    // 17th; a plain 16, 18 or 19 is the single order of that day.
    std::vector<std::string> queuedAfterOneRun;
    std::vector<std::string> queuedInTheEnd;
    // One number serves for both moments, so the later runs must not report the same trouble a
    // second time.
    std::size_t entries;  // failed-fetch entries, after one run and in the end
    const char* named;    // what the entry says, where checked
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure;
// without it the row would be shown as raw bytes.
void PrintTo(const TroubleDate& row, std::ostream* os) { *os << row.name; }

class FoodicsTroubleTest : public FoodicsTest, public ::testing::WithParamInterface<TroubleDate> {};

// Checks the state twice: after the first run, and after the follow-up runs and one more tick. In
// between it bounds the follow-ups, because a date that keeps saying more follows could otherwise
// start runs without end.
TEST_P(FoodicsTroubleTest, HoldsNoDateBeforeIt) {
    const TroubleDate& c = GetParam();
    // Only a row without a page function uses this up: the first request for its date gets a 500,
    // and the next one is served as usual.
    int failures = 1;
    server.handle("GET", "/v5/orders", [&](const RecordedRequest& r) {
        const QUrlQuery query(QUrl(QString::fromLatin1(r.target)));
        // The key is given with its brackets percent-encoded, as they stand in the request's
        // target.
        const QString date = query.queryItemValue(QStringLiteral("filter%5Bbusiness_date%5D"));
        const std::int64_t page = query.queryItemValue(QStringLiteral("page")).toLongLong();
        if (date == QLatin1String(c.date) && !c.page && failures-- > 0) return ScriptedReply::json(500, "{}");
        if (date == QLatin1String(c.date) && c.page) return ScriptedReply::json(200, text(c.page(page)));
        // An untroubled date gets one order numbered by its day of the month: 2024-05-16 gives
        // order 16.
        return ScriptedReply::json(200, text(foodicsPage({foodicsOrder(date.right(2).toLongLong())})));
    });
    // Both limits are set before the start, since the first run already depends on them.
    services->maxPages = c.maxPages;
    if (c.pagesPerRun) services->pagesPerRun = c.pagesPerRun;
    auto config = configure(foodicsForm());
    config->resumeDay = "2024-05-16";
    ThirdPartyIntegration(services, config).start();  // at 10:07: the rule asks 2024-05-19
    waitForRuns();
    // These four checks must come before the follow-ups, which read on and change the kept day and
    // the queue.
    EXPECT_EQ(storedConfig()->resumeDay, c.keptAfterOneRun);
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAreArray(c.queuedAfterOneRun));
    EXPECT_EQ(storedConfig()->failedFetches.size(), c.entries);
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch) << "a date not read whole counted as read";
    EXPECT_LT(followUps(20), 20) << "runs follow each other for ever";
    clock.set("2024-05-20T10:12:42");
    // By now the kept day may already be the 20th, and then this tick has no date to read; for a
    // date that failed it gives the run that finishes the reading.
    tick();
    EXPECT_EQ(storedConfig()->resumeDay, "2024-05-20");
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAreArray(c.queuedInTheEnd));
    const auto& entries = storedConfig()->failedFetches;
    ASSERT_EQ(entries.size(), c.entries);
    if (c.named) EXPECT_NE(entries[0].find(c.named), std::string::npos) << entries[0];
}

// Two rows show the difference between the limits. Eight pages at two a run are all read in the
// end, though the cap is 3, and leave no entry; pages without end and no smaller limit stop at
// page 3, with an entry saying that the rest was not read.
INSTANTIATE_TEST_SUITE_P(
    Dates, FoodicsTroubleTest,
    ::testing::Values(
        TroubleDate{"Failing", "2024-05-18", nullptr, 3, 0, "2024-05-18", {"16", "17"}, {"16", "17", "18", "19"}, 1,
                    nullptr},
        // Pages that go on for ever, each new: the cap of a run leaves it.
        TroubleDate{"OfEndlessPages", "2024-05-17",
                    [](std::int64_t page) { return foodicsPage({foodicsOrder(1700 + page)}, page, page + 1); }, 3, 0,
                    "2024-05-20", {"1701", "1702", "1703", "16", "18", "19"},
                    {"1701", "1702", "1703", "16", "18", "19"}, 1,
                    "foodics: the orders of 2024-05-17 go on past page 3; the rest was not read"},
        // Eight pages, more than one run may ask for: read on over the runs.
        TroubleDate{"OfMorePagesThanTheCap", "2024-05-17",
                    [](std::int64_t page) { return foodicsPage({foodicsOrder(1700 + page)}, page, 8); }, 3, 2,
                    "2024-05-17", {"1701", "1702", "16"},
                    {"1701", "1702", "1703", "1704", "1705", "1706", "1707", "1708", "16", "18", "19"}, 0, nullptr},
        // A service that ignores the page asked, and one whose pages after
        // the first are empty but say more follows.
        TroubleDate{"ThatRepeatsItsPage", "2024-05-17",
                    [](std::int64_t page) { return foodicsPage({foodicsOrder(1700)}, 1, page + 1); }, 1000, 2,
                    "2024-05-20", {"1700", "16", "18", "19"}, {"1700", "16", "18", "19"}, 1,
                    "foodics: the orders of 2024-05-17 go on past page 2; the rest was not read"},
        TroubleDate{"OfEmptyPagesSayingMore", "2024-05-17",
                    [](std::int64_t page) {
                        // Page 1 brings order 1701 and the later pages bring nothing, yet each
                        // names one page more than itself as the last.
                        return foodicsPage(page == 1 ? std::vector<Json>{foodicsOrder(1701)} : std::vector<Json>{},
                                           page, page + 1);
                    },
                    1000, 2, "2024-05-20", {"1701", "16", "18", "19"}, {"1701", "16", "18", "19"}, 1,
                    "foodics: the orders of 2024-05-17 go on past page 2; the rest was not read"}),
    [](const ::testing::TestParamInfo<TroubleDate>& info) { return std::string(info.param.name); });

// A business date of four pages, one order each, whose page `badPage` holds
// only an order that cannot be read, with `pagesPerRun` pages a run (the
// app's where 0). That page says more follows and holds nothing read, yet
// no loop: the date is read whole over the runs, and the runs end.
struct UnreadablePage {
    const char* name;
    // Its order, 1700 plus this number, is the one missing from the queue in the end.
    std::int64_t badPage;
    std::int64_t pagesPerRun;
};

// Gives the row's name in failure messages, as for the rows above.
void PrintTo(const UnreadablePage& row, std::ostream* os) { *os << row.name; }

class FoodicsUnreadablePageTest : public FoodicsTest, public ::testing::WithParamInterface<UnreadablePage> {};

// The page is not empty, its record just cannot be read. The reader must tell this from a page
// that repeats or holds nothing, or it would give up the date and lose the pages after it.
TEST_P(FoodicsUnreadablePageTest, IsNoLoop) {
    const UnreadablePage& c = GetParam();
    server.handle("GET", "/v5/orders", [&](const RecordedRequest& r) {
        const QUrlQuery query(QUrl(QString::fromLatin1(r.target)));
        const QString date = query.queryItemValue(QStringLiteral("filter%5Bbusiness_date%5D"));
        const std::int64_t page = query.queryItemValue(QStringLiteral("page")).toLongLong();
        if (date != QLatin1String("2024-05-17"))
            return ScriptedReply::json(200, text(foodicsPage({foodicsOrder(date.right(2).toLongLong())})));
        // The page count is 4 on each page, so the date has a true end, unlike the looping rows
        // above.
        Json json = foodicsPage({foodicsOrder(1700 + page)}, page, 4);
        // 2.0 is a floating-point value in the JSON, and the quantity must be an integer, so this
        // order alone is unreadable.
        if (page == c.badPage) json["data"][0]["products"][0]["quantity"] = 2.0;
        return ScriptedReply::json(200, text(json));
    });
    if (c.pagesPerRun) services->pagesPerRun = c.pagesPerRun;
    auto config = configure(foodicsForm());
    config->resumeDay = "2024-05-16";
    ThirdPartyIntegration(services, config).start();  // at 10:07: the rule asks 2024-05-19
    waitForRuns();
    EXPECT_LT(followUps(20), 20) << "runs follow each other for ever";
    clock.set("2024-05-20T10:12:42");
    tick();
    EXPECT_EQ(storedConfig()->resumeDay, "2024-05-20");
    // With bad page 2 the full list is 16, 18, 19, 1701, 1703 and 1704: the pages after the bad
    // one must be there too.
    std::vector<std::string> expected{"16", "18", "19"};
    for (std::int64_t page = 1; page <= 4; ++page)
        if (page != c.badPage) expected.push_back(std::to_string(1700 + page));
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAreArray(expected));
    const std::string leftOut = "page " + std::to_string(c.badPage) + " was left out: ";
    // The number of entries is left open and only their content is fixed: each must be about the
    // bad page, so an entry saying that the date was cut short would fail here.
    ASSERT_FALSE(storedConfig()->failedFetches.empty());
    for (const std::string& entry : storedConfig()->failedFetches)
        EXPECT_NE(entry.find(leftOut), std::string::npos) << entry;
}

INSTANTIATE_TEST_SUITE_P(Pages, FoodicsUnreadablePageTest,
                         ::testing::Values(UnreadablePage{"WithinARun", 2, 0},
                                           UnreadablePage{"EndingARun", 2, 2},
                                           UnreadablePage{"EndingALaterRun", 3, 2}),
                         [](const ::testing::TestParamInfo<UnreadablePage>& info) {
                             return std::string(info.param.name);
                         });

// A page number left in the store must not make a run skip pages: it asks 1, 2 and 3 although 3
// was saved, and leaves 1 behind.
TEST_F(FoodicsTest, ThreePagesInOnePassAndTheCursorRestsAtOne) {
    server.handle("GET", "/v5/orders", [](const RecordedRequest& r) {
        const std::int64_t page = r.target.contains("page=3") ? 3 : r.target.contains("page=2") ? 2 : 1;
        const std::vector<Json> orders = {foodicsOrder(page * 10), foodicsOrder(page * 10 + 1)};
        return ScriptedReply::json(200, text(foodicsPage(orders, page, 3)));
    });
    auto config = configure(foodicsForm());
    services->configs.savePage(config, 3);  // left by an older pass
    ThirdPartyIntegration(services, config).start();
    waitForRuns();
    ASSERT_EQ(fetches().size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fetches()[i].target.contains(QByteArray::fromStdString("&page=" + std::to_string(i + 1))));
    // The order counts here as well: pages are queued as they were read, and records as they stand
    // on the page.
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"10", "11", "20", "21", "30", "31"}));
    EXPECT_EQ(storedConfig()->page, 1);
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, localTime("2024-05-20T10:07:42"));
}

// An empty page is no failure, so no entry is written, but it does not set the time of the last
// success either.
TEST_F(FoodicsTest, AnEmptyReplyCallsNeither) {
    server.enqueue("GET", "/v5/orders", ScriptedReply::json(200, text(foodicsPage({}))));
    startWith(foodicsForm());
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);
    EXPECT_EQ(storedConfig()->page, 1);
}

// The bad record is the first of page 2. Order 3 behind it must still be queued, and the run still
// counts as a success.
TEST_F(FoodicsTest, AnUnreadableOrderOfALaterPageIsLeftOutNamingTheMember) {
    Json bad = foodicsPage({foodicsOrder(2), foodicsOrder(3)}, 2, 2);
    bad["data"][0]["products"][0]["quantity"] = 2.0;
    server.handle("GET", "/v5/orders", [&](const RecordedRequest& r) {
        return ScriptedReply::json(200, text(r.target.contains("page=2") ? bad : foodicsPage({foodicsOrder(1)}, 1, 2)));
    });
    startWith(foodicsForm());
    EXPECT_EQ(fetches().size(), 2);
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"1", "3"}));
    const auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    EXPECT_NE(saved->failedFetches[0].find("Failed! foodics: record 1 of 2, page 2 was left out: "), std::string::npos)
        << saved->failedFetches[0];
    // The path counts from 0 within its page, while the record number in the entry counts from 1.
    EXPECT_NE(saved->failedFetches[0].find("\"data[0].products[0].quantity\""), std::string::npos);
    EXPECT_EQ(saved->lastSuccessfulFetch, clock.now());
}

// The empty text is a valid kind for the member but no time, so the order is left out with a
// message about the value and not about a wrong type.
TEST_F(FoodicsTest, AnOrderWithoutATimeIsLeftOutAndTheOthersQueued) {
    Json late = foodicsOrder(2);
    late["created_at"] = "";
    server.enqueue("GET", "/v5/orders", ScriptedReply::json(200, text(foodicsPage({foodicsOrder(1), late}))));
    startWith(foodicsForm());
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"1"});
    ASSERT_EQ(storedConfig()->failedFetches.size(), 1u);
    EXPECT_NE(storedConfig()->failedFetches[0].find("foodics: record 2 of 2 was left out: "), std::string::npos);
    EXPECT_NE(storedConfig()->failedFetches[0].find("\"created_at\" is no time"), std::string::npos);
}

// One change to a good page, and the JSON path the reader must then name.
struct KindCase {
    const char* name;
    std::function<void(Json& page)> change;
    const char* member;  // nullptr: still readable
};

// The rows fix how strict the reader is: integers accept neither 2.0 nor text, whereas amounts
// accept integers, numeric text and even empty text. A null product or null data is readable, but
// a missing reference or meta is not.
TEST_F(FoodicsTest, KindsOfTheRecords) {
    const KindCase cases[] = {
        {"as served", [](Json&) {}, nullptr},
        {"quantity 2.0", [](Json& p) { p["data"][0]["products"][0]["quantity"] = 2.0; },
         "data[0].products[0].quantity"},
        {"quantity as text", [](Json& p) { p["data"][0]["products"][0]["quantity"] = "2"; },
         "data[0].products[0].quantity"},
        {"unit price as text", [](Json& p) { p["data"][0]["products"][0]["unit_price"] = "12.5"; }, nullptr},
        {"unit price empty", [](Json& p) { p["data"][0]["products"][0]["unit_price"] = ""; }, nullptr},
        {"unit price not a number", [](Json& p) { p["data"][0]["products"][0]["unit_price"] = "abc"; },
         "data[0].products[0].unit_price"},
        {"total price 225", [](Json& p) { p["data"][0]["products"][0]["total_price"] = 225; }, nullptr},
        {"line id a number", [](Json& p) { p["data"][0]["products"][0]["id"] = 17; }, "data[0].products[0].id"},
        {"no reference", [](Json& p) { p["data"][0].erase("reference"); }, "data[0].reference"},
        {"reference as text", [](Json& p) { p["data"][0]["reference"] = "5001"; }, "data[0].reference"},
        {"check number 7.0", [](Json& p) { p["data"][0]["check_number"] = 7.0; }, "data[0].check_number"},
        {"no products", [](Json& p) { p["data"][0].erase("products"); }, "data[0].products"},
        {"product without created_at", [](Json& p) { p["data"][0]["products"][0]["product"].erase("created_at"); },
         "data[0].products[0].product.created_at"},
        {"no line product", [](Json& p) { p["data"][0]["products"][0]["product"] = nullptr; }, nullptr},
        {"no meta", [](Json& p) { p.erase("meta"); }, "meta"},
        {"links not an object", [](Json& p) { p["links"] = Json::array(); }, "links"},
        {"data null", [](Json& p) { p["data"] = nullptr; }, nullptr},
        {"auto_closed as text", [](Json& p) { p["data"][0]["meta"] = {{"foodics", {{"auto_closed", "yes"}}}}; },
         "data[0].meta.foodics.auto_closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that one change cannot leak into the next.
        Json page = foodicsPage({foodicsOrder(1)});
        c.change(page);
        expectReadAs([&](const RunContext& ctx) { foodics::readPage(ctx, jsonReply(page)); }, c.member, "data[");
    }
}

TEST_F(FoodicsTest, AmountsAsTextRead) {
    Json page = foodicsPage({foodicsOrder(1)});
    page["data"][0]["products"][0]["unit_price"] = "12.5";
    const auto ctx = context();
    const auto orders = foodics::readPage(ctx, jsonReply(page)).items;
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].products[0].unitPrice, 12.5);
}

// The price includes both rates: 112.5 is 100 plus 7.5 and 5 percent of it, so two units hold 200
// net, 15 and 10. The creation time comes from the order and not from the run.
TEST_F(FoodicsTest, CompositeConversion) {
    const auto ctx = context();
    const auto orders = foodics::readPage(ctx, jsonReply(foodicsPage({foodicsOrder(42)}))).items;
    const auto invoices =
        FoodicsTransformService({"R100", TaxBreakUpTypes::composite, 7.5, 5.0}).toInvoiceData(orders);
    ASSERT_EQ(invoices.size(), 1u);
    const Invoice& inv = invoices[0];
    EXPECT_EQ(inv.invoiceNumber, "42");
    EXPECT_EQ(inv.billedTo.name, "Null");
    EXPECT_EQ(inv.createdAt, localTime("2024-05-19T09:30:00"));
    expectTaxIncludedLineOfTwo(inv, 7.5, 5.0);  // 112.5 a unit, 225 the line
    ASSERT_EQ(inv.items.size(), 1u);
    EXPECT_EQ(inv.items[0].id, "L1");
    EXPECT_EQ(inv.items[0].name, "Rice");
    EXPECT_EQ(inv.items[0].description, "Basmati");
}

// Two gaps with different results: a product without a name gives an empty name, while a line
// whose product is null gets the placeholder texts.
TEST_F(FoodicsTest, StandardConversionAndLinesWithoutAProduct) {
    Json page = foodicsPage({foodicsOrder(std::nullopt)});
    Json second = page["data"][0]["products"][0];
    second["product"] = nullptr;
    page["data"][0]["products"].push_back(second);
    page["data"][0]["products"][0]["product"].erase("name");
    const auto ctx = context();
    const auto orders = foodics::readPage(ctx, jsonReply(page)).items;
    const auto invoices = FoodicsTransformService({"R100", TaxBreakUpTypes::standard, 0.0, 0.0}).toInvoiceData(orders);
    ASSERT_EQ(invoices.size(), 1u);
    const Invoice& inv = invoices[0];
    EXPECT_EQ(inv.invoiceNumber, std::nullopt);  // no "check_number": the queue refuses it
    ASSERT_EQ(inv.items.size(), 2u);
    EXPECT_EQ(inv.items[0].name, "");
    EXPECT_EQ(inv.items[1].name, "item name");
    EXPECT_EQ(inv.items[1].description, "item desc");
    // With standard tax the price stays at the full 112.5. Each line still carries one tax entry
    // of zero, although the invoice's total lists none.
    for (const auto& line : inv.items) {
        EXPECT_DOUBLE_EQ(line.price, 112.5);
        ASSERT_EQ(line.taxes.size(), 1u);
        EXPECT_EQ(line.taxes[0].taxCode, "CONSUMPTIONTAX");
        EXPECT_EQ(line.taxes[0].amount, 0.0);
    }
    EXPECT_TRUE(inv.total.taxes.empty());
    EXPECT_EQ(inv.total.taxAmount, 0.0);
}

// Composite tax needs two rates. With one, the start stops before the timer is set or a request
// goes out, and the reason is left as one entry on the config.
TEST_F(FoodicsTest, AStartWithASingleRateFails) {
    ThirdPartyConfig f = foodicsForm();
    f.taxBreakUpType = "composite";
    f.taxBreakUpPercentages = std::vector<double>{7.5};
    auto config = configure(f);
    ThirdPartyIntegration(services, config).start();
    EXPECT_FALSE(periodic->isActive());
    EXPECT_EQ(config->failedFetches.size(), 1u);
    EXPECT_TRUE(server.requests.isEmpty());
}

}  // namespace
}  // namespace tuvek::testing
