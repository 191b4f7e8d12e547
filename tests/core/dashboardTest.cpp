/*
 * Drives the dashboard's state without widgets against a scripted server and checks both the
 * requests it sends and what it then shows. Totals and chart are separate POST requests to the
 * same path, told apart by their bodies, so replies queued for that path must match the order of
 * the requests. A test sets the clock and the replies, makes a state, then runs a returned task to
 * its end or calls a method that starts one and waits for a loading flag to drop. The store
 * outlives the states, which the changelog check relies on.
 */
#include "page_states/dashboardState.h"
#include "services/salesPoints.h"
#include "states/envState.h"
#include "store/store.h"
#include "support/qt/appFixture.h"
#include "support/qt/eventually.h"
#include "text/isoTime.h"

#include <QSignalSpy>
#include <QTest>

namespace tuvek::testing {
namespace {

using namespace Qt::StringLiterals;

// Each test starts signed in, with the user id and token that the requests are checked for. The
// clock is not set here, so a test whose dates matter calls setToday.
class DashboardTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        signIn("tok-123");
    }

    // The clock at noon (local) of that day.
    void setToday(int y, int m, int d, int ms = 0) {
        clock->t = *fromCivil({y, m, d, 12, 0, 0, ms * 1000}, false);
    }

    std::unique_ptr<DashboardState> makeState(QString versionTag = QStringLiteral("0.1.0+1")) {
        return std::make_unique<DashboardState>(
            DashboardServices{{app->http(), app->env(), app->store()}, *clock, home.path() + u"/Downloads"_s, versionTag});
    }

    static ::testing::AssertionResult waitFor(const std::function<bool()>& done) { return eventually(done); }
};

constexpr const char* kPath = "/dashboard/bulk-analytic-report/filter";

TEST_F(DashboardTest, SalesRequestForEachPeriod) {
    struct Case {
        int y, m, d;
        const char* period;
        const char* from;
        const char* to;
    };
    // Today begins yesterday and Current Year on 31 December of the year before. Last 30 Days goes
    // back a calendar month, not thirty days, and a day that month lacks runs over into the next:
    // 31 March becomes 31 February, which is 3 March in 2025 and 2 March in the leap year 2024.
    const Case cases[] = {
        {2025, 6, 15, "Current Year", "2024-12-31", "2025-06-15"},
        {2025, 6, 5, "Last 7 Days", "2025-05-29", "2025-06-05"},
        {2024, 1, 3, "Last 7 Days", "2023-12-27", "2024-01-03"},
        {2025, 3, 31, "Last 30 Days", "2025-03-03", "2025-03-31"},
        {2024, 3, 31, "Last 30 Days", "2024-03-02", "2024-03-31"},
        {2024, 1, 9, "Last 30 Days", "2023-12-09", "2024-01-09"},
        {2024, 3, 1, "Today", "2024-02-29", "2024-03-01"},
        {2025, 1, 1, "Today", "2024-12-31", "2025-01-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.period) + " " + c.to);
        setToday(c.y, c.m, c.d);
        auto state = makeState();
        // Requests of the earlier cases are still recorded, so the new one is counted from here.
        const qsizetype before = authority.requestsTo(kPath).size();
        // Choosing a period fetches by itself, even for Last 7 Days, which a new state already
        // has.
        state->onDropDownSelection(QString::fromLatin1(c.period));
        ASSERT_TRUE(waitFor([&] { return !state->chartLoading(); }));
        const auto requests = authority.requestsTo(kPath);
        ASSERT_EQ(requests.size(), before + 1);
        const RecordedRequest& r = requests.last();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("Authorization"), "Bearer tok-123");
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        const std::string variables = std::string(R"({"provider":"user-1","fromDate":")") + c.from +
                                      R"(","toDate":")" + c.to + R"("})";
        // Compared as text, so the order of keys and items counts as well. All three series are
        // asked for with the same dates, whatever the period.
        EXPECT_EQ(r.body.toStdString(), R"({"items":[{"key":"TUVEK-sales-analytics","variables":)" + variables +
                                            R"(},{"key":"TUVEK-sales-analytics-daily","variables":)" + variables +
                                            R"(},{"key":"TUVEK-sales-analytics-yearly","variables":)" + variables + "}]}");
    }
}

TEST_F(DashboardTest, TotalsFromReplies) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        std::vector<std::string> shown;  // tax, amount, count
    };
    auto reply = [](const char* tax, const char* amount, const char* count) -> QByteArray {
        return QByteArray(R"({"data":{"TUVEK-total-tax":)") + tax + R"(,"TUVEK-total-amount":)" + amount +
               R"(,"TUVEK-total-invoice":)" + count + "}}";
    };
    // The three totals are taken over together or not at all: "12a" as the tax also keeps out the
    // sound amount and count.
    const std::vector<std::string> untouched{"0", "0", "0"};
    // Tax and amount have to be texts, while the count may be a number or a text. 0.125 is exact
    // in binary, so it is a true half and goes to 0.13, its negative to -0.13. A whole 1234 still
    // shows one decimal.
    const Case cases[] = {
        {"shortest form", 200, reply(R"({"totaltax":"1234"})", R"({"totalsaleamount":"1234.567"})", R"({"count":12})"),
         {"1234.0", "1234.57", "12"}},
        {"halves away from zero", 200, reply(R"({"totaltax":"0.125"})", R"({"totalsaleamount":"-0.125"})", R"({"count":"7"})"),
         {"0.13", "-0.13", "7"}},
        // 2.675 is a little below 2.675, but a hundred times it is 267.5 exactly.
        {"rounded after scaling", 200, reply(R"({"totaltax":"2.675"})", R"({"totalsaleamount":"0.07"})", R"({})"),
         {"2.68", "0.07", "0"}},
        {"missing and null", 200, reply("{}", R"({"totalsaleamount":null})", R"({"count":null})"), {"0", "0", "0"}},
        {"a JSON number", 200, reply(R"({"totaltax":1234})", R"({"totalsaleamount":"1"})", R"({"count":1})"), untouched},
        {"not a number", 200, reply(R"({"totaltax":"12a"})", R"({"totalsaleamount":"1"})", R"({"count":1})"), untouched},
        {"a group missing", 200, R"({"data":{"TUVEK-total-tax":{"totaltax":"1"},"TUVEK-total-amount":{}}})", untouched},
        {"no data", 200, R"({"message":"ok"})", untouched},
        {"not JSON", 200, "<html>", untouched},
        {"refused", 401, reply(R"({"totaltax":"5"})", R"({"totalsaleamount":"5"})", R"({"count":5})"), untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        authority.enqueue("POST", kPath, ScriptedReply::json(c.status, c.body));
        // A new state for each case, or figures left from an earlier one could pass for this
        // one's.
        auto state = makeState();
        run(state->getAnalysisData());
        EXPECT_EQ((std::vector<std::string>{state->totalTax().toStdString(), state->totalAmount().toStdString(),
                                            state->invoiceCount().toStdString()}),
                  c.shown);
        const RecordedRequest r = authority.requestsTo(kPath).last();
        EXPECT_EQ(r.header("Authorization"), "Bearer tok-123");
        EXPECT_EQ(r.body, R"({"items":[{"key":"TUVEK-total-tax","variables":{"userId":"user-1"}},)"
                          R"({"key":"TUVEK-total-amount","variables":{"userId":"user-1"}},)"
                          R"({"key":"TUVEK-total-invoice","variables":{"userId":"user-1"}}]})");
    }
}

// An authority that answers with no sales shows zeros; one that cannot be
// reached, or answers what cannot be read, is a failure with a retry.
TEST_F(DashboardTest, AFailedRequestIsToldApartFromNoSales) {
    const QByteArray noSales = R"({"data":{"TUVEK-total-tax":{"totaltax":"0"},"TUVEK-total-amount":{"totalsaleamount":"0"},)"
                               R"("TUVEK-total-invoice":{"count":0}}})";
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool failed;
    } cases[] = {
        {"no sales", ScriptedReply::json(200, noSales), false},
        {"refused", ScriptedReply::json(401, R"({"message":"Unauthorized"})"), true},
        {"server error", ScriptedReply::json(503, "{}"), true},
        {"not JSON", ScriptedReply::json(200, "<html>"), true},
        {"no answer", ScriptedReply{.drop = true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        authority.enqueue("POST", kPath, c.reply);
        auto state = makeState();
        // A new state counts as loading before anything is asked, so its first zeros can be told
        // from a reply without sales.
        EXPECT_TRUE(state->totalsLoading());
        run(state->getAnalysisData());
        EXPECT_FALSE(state->totalsLoading());
        // The figures read 0 after a failure too, so this flag is what tells the cases apart.
        EXPECT_EQ(state->totalsFailed(), c.failed);
        if (!c.failed) EXPECT_EQ(state->invoiceCount(), u"0"_s);
    }

    // A retry that succeeds shows the figures.
    authority.enqueue("POST", kPath, ScriptedReply::json(503, "{}"));
    auto state = makeState();
    run(state->getAnalysisData());
    ASSERT_TRUE(state->totalsFailed());
    authority.enqueue("POST", kPath, ScriptedReply::json(200, R"({"data":{"TUVEK-total-tax":{"totaltax":"5"},)"
                                                              R"("TUVEK-total-amount":{"totalsaleamount":"70"},)"
                                                              R"("TUVEK-total-invoice":{"count":3}}})"));
    state->retryTotals();
    // Both flags change inside retryTotals, before any reply: the failure is withdrawn at once and
    // loading returns.
    EXPECT_TRUE(state->totalsLoading());
    EXPECT_FALSE(state->totalsFailed());
    ASSERT_TRUE(waitFor([&] { return !state->totalsLoading(); }));
    EXPECT_FALSE(state->totalsFailed());
    EXPECT_EQ(state->invoiceCount(), u"3"_s);

    // The chart alike: a failure, then a retry with a period without sales.
    setToday(2025, 6, 15);
    authority.enqueue("POST", kPath, ScriptedReply::json(500, "{}"));
    run(state->getDailySalesGraph());
    EXPECT_TRUE(state->chartFailed());
    authority.enqueue("POST", kPath,
                      ScriptedReply::json(200, R"({"data":{"TUVEK-sales-analytics":[],"TUVEK-sales-analytics-daily":[],)"
                                               R"("TUVEK-sales-analytics-yearly":[]}})"));
    state->retryChart();
    EXPECT_TRUE(state->chartLoading());
    ASSERT_TRUE(waitFor([&] { return !state->chartLoading(); }));
    EXPECT_FALSE(state->chartFailed());
    // Three empty lists are still three series that were read.
    EXPECT_EQ(state->salesSeries().size(), 3u);
}

TEST_F(DashboardTest, NoEnvironmentMeansNoTotalsAndNoRequest) {
    app->store().openBox("ENV_STORE").clear();
    auto state = makeState();
    // With the environment box empty neither task sends anything, yet both have to end and the
    // chart has to leave its loading state.
    run(state->getAnalysisData());
    run(state->getDailySalesGraph());
    EXPECT_EQ(state->totalTax(), u"0"_s);
    EXPECT_FALSE(state->chartLoading());
    EXPECT_TRUE(authority.requests.isEmpty());
}

QByteArray salesReply(const char* total) {
    return QByteArray(R"({"data":{"TUVEK-sales-analytics":[{"month":6,"day":3,"totalsales":")") + total +
           R"("}],"TUVEK-sales-analytics-daily":[],"TUVEK-sales-analytics-yearly":[]}})";
}

// The reply to an older period arrives after the newer one: the newer one stays.
TEST_F(DashboardTest, StaleChartReplyIsDropped) {
    setToday(2025, 6, 15);
    authority.handle("POST", kPath, [](const RecordedRequest& r) {
        // The 8th is seven days before the 15th, so this date marks the request for the starting
        // period. That reply is held back while the other is sent at once.
        const bool older = r.body.contains("2025-06-08");  // Last 7 Days
        return ScriptedReply::json(200, salesReply(older ? "111" : "222"), older ? 300 : 0);
    });
    auto state = makeState();
    // The request has to go out at this call and not when the task is run, or it would be the
    // newer of the two.
    auto older = state->getDailySalesGraph();
    state->onDropDownSelection(QStringLiteral("Last 30 Days"));
    // Runs until the late reply has been handled; checking before that would prove nothing.
    run(std::move(older));
    ASSERT_TRUE(waitFor([&] { return !state->chartLoading(); }));
    ASSERT_EQ(state->salesSeries().size(), 3u);
    EXPECT_EQ(state->salesSeries()[0][0]["totalsales"], "222");
    EXPECT_EQ(authority.requestsTo(kPath).size(), 2);
}

TEST_F(DashboardTest, ReplyAfterThePageWasLeftIsDropped) {
    setToday(2025, 6, 15);
    // Held back so that it is still on its way when the state is destroyed.
    authority.enqueue("POST", kPath, ScriptedReply::json(200, salesReply("5"), 200));
    auto state = makeState();
    int changes = 0;
    QObject::connect(state.get(), &DashboardState::changed, [&] { ++changes; });
    auto pending = state->getDailySalesGraph();
    // The pending task is not destroyed with the state, so what it does after the reply must not
    // reach for the state.
    state.reset();
    run(std::move(pending));  // resumes after the state is gone
    EXPECT_EQ(changes, 0);
}

TEST_F(DashboardTest, FailedChartFetchKeepsTheSeries) {
    setToday(2025, 6, 15);
    authority.enqueue("POST", kPath, ScriptedReply::json(200, salesReply("5")));
    authority.enqueue("POST", kPath, ScriptedReply::json(500, "{}"));
    auto state = makeState();
    run(state->getDailySalesGraph());
    state->onDropDownSelection(QStringLiteral("Last 7 Days"));
    // Loading comes back at once although a series is on screen, and that series must outlast the
    // failure.
    EXPECT_TRUE(state->chartLoading());
    ASSERT_TRUE(waitFor([&] { return !state->chartLoading(); }));
    ASSERT_EQ(state->salesSeries().size(), 3u);
    EXPECT_EQ(state->salesSeries()[0][0]["totalsales"], "5");
}

TEST_F(DashboardTest, ChartPoints) {
    // Month and day count as 0 when missing, and dates out of range run over: month 3 without a
    // day is the last day of February, no month with day 5 is 5 December 2024, and 31 February is
    // 3 March. Amounts lose their fraction towards zero, 12.9 to 12 and -12.9 to -12. The last
    // four rows are dropped: an amount that is no text, a month that is a text or a real, and an
    // amount that is no number.
    const Json series = Json::parse(R"([
        {"month": 6, "day": 3, "totalsales": "1500"},
        {"month": 3, "totalsales": "12.9"},
        {"month": 1, "day": 0, "totalsales": "-12.9"},
        {"day": 5, "totalsales": "7"},
        {"month": 2, "day": 31, "totalsales": "1"},
        {"month": 6, "day": 4, "totalsales": 8},
        {"month": "6", "day": 4, "totalsales": "8"},
        {"month": 6.0, "day": 4, "totalsales": "8"},
        {"month": 6, "day": 5, "totalsales": "x"}
    ])");
    const std::vector<MonthlySales> expected{
        {QDate(2025, 6, 3), 1500}, {QDate(2025, 2, 28), 12}, {QDate(2024, 12, 31), -12},
        {QDate(2024, 12, 5), 7},   {QDate(2025, 3, 3), 1},
    };
    EXPECT_EQ(buildMonthlyGraphData(&series, 2025), expected);
    // A null pointer has to be accepted because chosenSeries returns one when the chosen series is
    // null.
    EXPECT_TRUE(buildMonthlyGraphData(nullptr, 2025).empty());

    // The series stand in the order they are requested in. Today takes the second, the daily one,
    // and Current Year the third, the yearly one; the two remaining periods take the first.
    const SalesSeries three{Json::array({1}), Json::array({2}), Json::array({3})};
    EXPECT_EQ((*chosenSeries(three, u"Today"_s))[0], 2);
    EXPECT_EQ((*chosenSeries(three, u"Last 7 Days"_s))[0], 1);
    EXPECT_EQ((*chosenSeries(three, u"Last 30 Days"_s))[0], 1);
    EXPECT_EQ((*chosenSeries(three, u"Current Year"_s))[0], 3);
    EXPECT_EQ(chosenSeries(SalesSeries{nullptr, nullptr, nullptr}, u"Today"_s), nullptr);
}

TEST_F(DashboardTest, ChangelogOncePerVersionTag) {
    struct Step {
        const char* tag;
        bool shows;
    };
    // The whole tag counts: 0.1.0+1 and 0.1.0+2 differ in the last part alone, and the changelog
    // is due again. What was shown is remembered in the store, because each step makes a new
    // state.
    const Step steps[] = {{"0.1.0+1", true}, {"0.1.0+1", false}, {"0.1.0+2", true}, {"0.1.0+2", false}, {"0.2.0+2", true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tag);
        auto state = makeState(QString::fromLatin1(s.tag));
        QSignalSpy due(state.get(), &DashboardState::changelogDue);
        run(state->getAppVersion());
        EXPECT_EQ(due.size(), s.shows ? 1 : 0);
        EXPECT_EQ(storedVersionTag(app->store()).toStdString(), s.tag);
    }
}

TEST_F(DashboardTest, StartFetchesOnceAndChecksTheChangelog) {
    setToday(2025, 6, 15);
    auto state = makeState();
    QSignalSpy due(state.get(), &DashboardState::changelogDue);
    state->start();
    EXPECT_FALSE(state->firstLoad());
    ASSERT_TRUE(waitFor([&] { return !state->chartLoading() && due.size() == 1; }));
    // A second start has to send nothing more and announce nothing more, which the two counts
    // below show.
    state->start();
    ASSERT_TRUE(waitFor([&] { return authority.inFlight == 0; }));
    EXPECT_EQ(authority.requestsTo(kPath).size(), 2);  // totals and chart, once
    EXPECT_EQ(due.size(), 1);
}

}  // namespace
}  // namespace tuvek::testing
