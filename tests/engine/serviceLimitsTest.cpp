// The services' call limits: Retry-After and the calls-a-minute budget on
// their own, then Xero and Zoho Books against fakes that enforce their
// documented limits on the test clock (429 with Retry-After past them).

#include "sourceFixtures.h"
#include "integration/engine/callLimits.h"
#include "models/accountingCredentials.h"
#include "support/connectors/connectorTestBed.h"
#include "support/store/memoryFileSystem.h"
#include "text/isoTime.h"

#include <gmock/gmock.h>

#include <QEventLoop>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <deque>
#include <iostream>
#include <map>

namespace tuvek::testing {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

TEST(RetryAfter, SecondsOrAnHttpDate) {
    const store::DateTime now{parseIsoDateTime("2024-05-20T10:00:00Z")->micros, false};
    const struct {
        const char* value;
        std::optional<std::int64_t> seconds;
    } rows[] = {
        {"120", 120},
        {" 7 ", 7},
        {"0", 0},
        {"99999999999999999999", CallLimits::kLongestPauseSeconds},
        {"Mon, 20 May 2024 10:01:30 GMT", 90},
        {"Monday, 20-May-24 10:10:00 GMT", 600},  // the older forms of the HTTP date
        {"Mon May 20 10:10:00 2024", 600},
        {"Tue, 20 May 2024 10:01:30 GMT", 90},  // a wrong weekday is passed over
        {"Mon, 20 May 2024 10:00:00 +0000", 0},
        {"Mon, 20 May 2024 09:00:00 GMT", 0},  // already past
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(retryAfterSeconds(row.value, now), row.seconds) << row.value;
}

TEST(CallLimitsTest, RefusalsPauseTheirHost) {
    CallLimits limits;
    const store::DateTime t0 = localTime("2024-05-20T10:00:00");
    const auto at = [&](std::int64_t s) { return store::DateTime{t0.micros + s * kSecond, false}; };
    const struct {
        const char* name;
        int status;
        const char* retryAfter;
        std::optional<std::int64_t> pausedFor;  // nullopt: no refusal
        CallLimit::Kind kind = CallLimit::Kind::refused;
    } rows[] = {
        {"429 with seconds", 429, "30", 30},
        {"429 without Retry-After", 429, "", CallLimits::kDefaultPauseSeconds},
        {"429 with one that cannot be read", 429, "later", CallLimits::kDefaultPauseSeconds},
        {"429 asking for two days is taken as one", 429, "172800", CallLimits::kLongestPauseSeconds},
        {"503 with Retry-After", 503, "5", 5, CallLimit::Kind::busy},
        {"503 without is an ordinary failure", 503, "", std::nullopt},
        {"500 with Retry-After is too", 500, "5", std::nullopt},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString host = QStringLiteral("h%1:443").arg(++n);
        const auto refusal = limits.noteReply(host, row.status, row.retryAfter, t0);
        ASSERT_EQ(refusal.has_value(), row.pausedFor.has_value());
        if (!row.pausedFor) {
            EXPECT_FALSE(limits.admit(host, t0, 0));
            continue;
        }
        EXPECT_EQ(refusal->kind, row.kind);
        EXPECT_EQ(refusal->until, at(*row.pausedFor));
        if (*row.pausedFor > 0) {
            const auto during = limits.admit(host, at(*row.pausedFor - 1), 0);
            ASSERT_TRUE(during);
            EXPECT_EQ(during->kind, CallLimit::Kind::paused);
            EXPECT_EQ(during->until, at(*row.pausedFor));
        }
        EXPECT_FALSE(limits.admit(host, at(*row.pausedFor), 0));
        EXPECT_FALSE(limits.admit(QStringLiteral("other:443"), t0, 0)) << "other hosts are not paused";
    }
    // A shorter refusal does not cut a longer pause short.
    const QString host = QStringLiteral("long:443");
    limits.noteReply(host, 429, "600", t0);
    limits.noteReply(host, 429, "1", t0);
    EXPECT_TRUE(limits.admit(host, at(300), 0));
}

TEST(CallLimitsTest, TheBudgetIsCallsWithinAnyMinute) {
    CallLimits limits;
    const QString host = QStringLiteral("api:443");
    const store::DateTime t0 = localTime("2024-05-20T10:00:00");
    const auto at = [&](std::int64_t s) { return store::DateTime{t0.micros + s * kSecond, false}; };
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(limits.admit(host, at(i * 10), 3));  // 0 s, 10 s, 20 s
    const auto full = limits.admit(host, at(30), 3);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->kind, CallLimit::Kind::budget);
    EXPECT_EQ(full->perMinute, 3);
    EXPECT_EQ(full->until, at(60));  // the first call is a minute old
    const auto later = limits.admit(host, at(45), 3);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->kind, CallLimit::Kind::paused) << "reported once, by the first that met it";
    EXPECT_FALSE(limits.admit(host, at(60), 3));
    EXPECT_TRUE(limits.admit(host, at(61), 3)) << "10 s, 20 s and 60 s are within the minute";
    EXPECT_FALSE(limits.admit(host, at(70), 3));
    EXPECT_FALSE(limits.admit(QStringLiteral("api:443"), at(200), 0)) << "no budget of its own";
}

// ---------------------------------------------------------------------------

QString queryItem(const RecordedRequest& request, const char* name) {
    return QUrlQuery(QUrl(QString::fromLatin1(request.target))).queryItemValue(QString::fromLatin1(name));
}

class ServiceLimitsTest : public ConnectorTestBed {
protected:
    ThirdPartyConfig xeroForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::xero);
        f.integrationKey = "x-client";
        f.integrationSecret = "x-secret";
        f.defaultIntegrationRevenueCode = "R1";
        return f;
    }
    // Xero with its last success at `lastSuccess`; the start's run has ended.
    void startXero(store::DateTime lastSuccess) {
        services->configs.updateLastSuccessfulFetch(configure(xeroForm()), lastSuccess);
        ASSERT_TRUE(startFromStore());
        waitForRuns();
    }
    ThirdPartyConfig zohoForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::zohoBook);
        f.integrationKey = "client";
        f.integrationSecret = "secret";
        f.integrationApiToken = "grant";
        f.integrationCompanyId = "org";
        f.defaultIntegrationRevenueCode = "R1";
        return f;
    }
    ServiceLimitsTest() = default;
    explicit ServiceLimitsTest(std::shared_ptr<store::FileSystem> files) : ConnectorTestBed(std::move(files)) {}
    // A run every five minutes: the start's run, then ticks.
    void runEveryFiveMinutes(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            clock.t = {clock.t.micros + 300 * kSecond, false};
            tick();
        }
    }
    std::size_t requestsTo(const QByteArray& prefix) const {
        return static_cast<std::size_t>(std::count_if(server.requests.begin(), server.requests.end(),
                                                      [&](const RecordedRequest& r) { return r.path().startsWith(prefix); }));
    }
};

// --- Zoho Books: 100 calls a minute to /books/, 200 invoices a list page.
class ZohoLimitsTest : public ServiceLimitsTest {
protected:
    ZohoLimitsTest() {
        auto record = std::make_shared<ZohoBookCredentials>();
        record->accessToken = "A0";
        record->refreshToken = "R0";
        store->openBox("ZohoBookCred").put("ZohoBook", store::Value(std::move(record)));
        server.handle("POST", "/oauth/v2/token",
                      [](const RecordedRequest&) { return ScriptedReply::json(200, R"({"access_token":"A1"})"); });
        server.handle("GET", "/books/v3/invoices", [this](const RecordedRequest& request) {
            const std::vector<std::string>& ofDay = sales[queryItem(request, "date").toStdString()];
            const std::size_t page = queryItem(request, "page").toULongLong();
            Json list = Json::array();
            for (std::size_t i = (page - 1) * 200; i < std::min(ofDay.size(), page * 200); ++i)
                list.push_back({{"invoice_id", "id-" + ofDay[i]}, {"invoice_number", ofDay[i]}});
            return ScriptedReply::json(200, text({{"code", 0}, {"invoices", list},
                                                  {"page_context", {{"has_more_page", page * 200 < ofDay.size()}}}}));
        });
        serveDetails();
    }
    // Each invoice in full, counted; the one of `failing` answered 500.
    void serveDetails(const std::string& failing = {}) {
        server.handle("GET", "/books/v3/invoices/*", [this, failing](const RecordedRequest& request) {
            const std::string id = request.path().mid(request.path().lastIndexOf('/') + 1).toStdString();
            ++detailsAsked[id];
            if (id == failing) return ScriptedReply::json(500, R"({"code":1,"message":"Internal error"})");
            return ScriptedReply::json(200, zohoDetail(id.substr(3)));
        });
    }
    void start(std::optional<store::DateTime> customDate = std::nullopt) {
        ThirdPartyConfig f = zohoForm();
        f.customDate = customDate;
        startWith(f);  // the start's own run has ended
    }
    // Adds `count` sales to `day`, numbered on from the last.
    void sell(const std::string& day, int count) {
        for (int i = 0; i < count; ++i) sales[day].push_back("Z" + std::to_string(++sold_));
    }

    LimitedService zoho{server, clock, "/books/", 100};
    std::map<std::string, std::vector<std::string>> sales;  // by "yyyy-MM-dd"
    std::map<std::string, int> detailsAsked;                 // by invoice id

private:
    int sold_ = 0;
};

TEST_F(ZohoLimitsTest, ADayOf150InvoicesIsQueuedWholeWithinThreeRuns) {
    sell("2024-05-20", 150);
    start();
    for (int run = 1; run < 3 && queued().size() < 150; ++run) runEveryFiveMinutes(1);
    EXPECT_EQ(queued().size(), 150u);
    EXPECT_EQ(zoho.refused, 0) << "each run keeps within the 100 calls a minute";
    for (const auto& [id, asked] : detailsAsked) EXPECT_EQ(asked, 1) << id;
    EXPECT_EQ(storedConfig()->resumeDay, "2024-05-20");
    // The run that stopped at the limit said so, once.
    const auto failures = storedConfig()->failedFetches;
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("zohoBook: the service's call limit was reached (127.0.0.1:"), std::string::npos)
        << failures[0];
    EXPECT_NE(failures[0].find(" has had the 100 calls a minute its service allows)"), std::string::npos)
        << failures[0];
}

TEST_F(ZohoLimitsTest, InvoicesAppearingAcrossFiveRunsCostOneDetailRequestEach) {
    sell("2024-05-20", 5);
    start();
    for (int run = 2; run <= 5; ++run) {
        sell("2024-05-20", 5);
        runEveryFiveMinutes(1);
    }
    EXPECT_EQ(queued().size(), 25u);
    EXPECT_EQ(detailsAsked.size(), 25u);
    for (const auto& [id, asked] : detailsAsked) EXPECT_EQ(asked, 1) << id;
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
}

// A whole day at one run every five minutes, 29 sales spread over it: each
// invoice's detail is asked once, and the day's calls stay far inside the
// smallest daily plan (1,000 calls).
TEST_F(ZohoLimitsTest, ADayOf288RunsAsksEachInvoiceOnce) {
    clock.set("2024-05-20T00:00:42");
    start();
    for (int tick = 1; tick <= 287; ++tick) {
        if (tick % 10 == 3) sell("2024-05-20", 1);
        runEveryFiveMinutes(1);
    }
    EXPECT_EQ(queued().size(), 29u);
    ASSERT_EQ(detailsAsked.size(), 29u);
    for (const auto& [id, asked] : detailsAsked) EXPECT_EQ(asked, 1) << id;
    const std::size_t lists = requestsTo("/books/v3/invoices") - 29;
    EXPECT_EQ(lists, 288u) << "one list page a run";
    EXPECT_EQ(zoho.refused, 0);
    std::cout << "A day of 288 runs and 29 sales: " << lists << " list requests, 29 detail requests ("
              << 29.0 / 29 << " a sale), " << zoho.accepted << " calls to the books API in all\n";
}

// --- Xero: 60 calls a minute to the API.
class XeroLimitsTest : public ServiceLimitsTest {
protected:
    XeroLimitsTest() {
        storeXeroCredentials(server, *store);
        server.handle("GET", "/api.xro/2.0/Invoices", [this](const RecordedRequest& request) {
            // "where=Date=DateTime(2024, 05, 20)"
            const QString where = queryItem(request, "where");
            const std::string day = where.mid(where.indexOf(u'(') + 1, 12).toStdString();
            Json invoices = Json::array();
            if (queryItem(request, "page") == u"1")
                for (const auto& number : sales[day]) invoices.push_back(xeroInvoice(number));
            return ScriptedReply::json(200, text({{"Invoices", invoices}}));
        });
    }

    LimitedService xero{server, clock, "/api.xro/", 60};
    std::map<std::string, std::vector<std::string>> sales;  // by "yyyy, MM, dd"
};

TEST_F(XeroLimitsTest, ABacklogOf90DaysIsReadWholeWithinAFewRuns) {
    sales["2024, 02, 20"] = {"X-FIRST"};
    sales["2024, 04, 05"] = {"X-MIDDLE"};
    sales["2024, 05, 20"] = {"X-TODAY"};
    startXero(localTime("2024-02-20T12:00:00"));  // 90 days before today
    followUps();  // seven days a run, each run followed at once by the next
    for (int run = 1; run < 4 && queued().size() < 3; ++run) runEveryFiveMinutes(1);
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAre("X-FIRST", "X-MIDDLE", "X-TODAY"));
    EXPECT_EQ(storedConfig()->resumeDay, "2024-05-20");
    EXPECT_EQ(xero.refused, 0) << "each run keeps within the 60 calls a minute";
    EXPECT_EQ(xero.accepted, 91) << "each day asked once";
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
}

// Another app of the organisation spends most of the allowance: the service
// answers 429, and nothing goes to it, from any run, until its Retry-After
// has passed.
TEST_F(XeroLimitsTest, NoRequestIsSentDuringARetryAfter) {
    xero.setPerMinute(5);
    sales["2024, 05, 01"] = {"X-1"};
    startXero(localTime("2024-04-01T12:00:00"));
    ASSERT_EQ(xero.refused, 1);
    const std::size_t sent = server.requests.size();
    const std::int64_t refusedAt = xero.refusedAt[0];
    const auto entries = storedConfig()->failedFetches;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find(" answered 429 Too Many Requests). No request goes to it before " +
                              isoText({refusedAt + 60 * kSecond, false})),
              std::string::npos)
        << entries[0];
    EXPECT_EQ(storedConfig()->resumeDay, "2024-04-06") << "the five days read before the refusal are kept";

    // Two runs side by side, 59 s on: neither sends anything nor adds an entry.
    clock.t = {refusedAt + 59 * kSecond, false};
    EXPECT_TRUE(periodic->fire());
    EXPECT_TRUE(periodic->fire());
    waitForRuns();
    EXPECT_EQ(server.requests.size(), sent);
    EXPECT_EQ(storedConfig()->failedFetches.size(), 1u);

    // Once it has passed, reading goes on from the first day not read.
    clock.t = {refusedAt + 60 * kSecond, false};
    xero.setPerMinute(60);
    tick();
    ASSERT_GT(server.requests.size(), sent);
    EXPECT_EQ(queryItem(server.requests[static_cast<qsizetype>(sent)], "where"), u"Date=DateTime(2024, 04, 06)");
    followUps();
    EXPECT_THAT(queuedNumbers(), ::testing::ElementsAre("X-1"));
}

// ---------------------------------------------------------------------------
// Days of more pages than a run gets, runs side by side, a settings save, a
// token refresh, a failed sync and a record the source cannot give.

// Xero with its invoices paged by 100.
class XeroPagedLimitsTest : public ServiceLimitsTest {
protected:
    XeroPagedLimitsTest() { serve(); }
    explicit XeroPagedLimitsTest(std::shared_ptr<store::FileSystem> files) : ServiceLimitsTest(std::move(files)) {
        serve();
    }
    void serve() {
        storeXeroCredentials(server, *store);
        server.handle("GET", "/api.xro/2.0/Invoices", [this](const RecordedRequest& request) {
            const QString where = queryItem(request, "where");
            const std::string day = where.mid(where.indexOf(u'(') + 1, 12).toStdString();
            const std::size_t page = queryItem(request, "page").toULongLong();
            // Listed as changed last by default; by id (the numbers stand in
            // for ids) when asked, which no change moves.
            std::vector<std::string> ofDay = sales[day];
            if (queryItem(request, "order") == u"InvoiceID") std::sort(ofDay.begin(), ofDay.end());
            Json invoices = Json::array();
            for (std::size_t i = (page - 1) * 100; i < std::min(ofDay.size(), page * 100); ++i)
                invoices.push_back(xeroInvoice(ofDay[i]));
            return ScriptedReply::json(200, text({{"Invoices", invoices}}));
        });
    }
    void sell(const std::string& day, int count) {
        for (int i = 0; i < count; ++i) sales[day].push_back("X-" + std::to_string(++sold_));
    }

    std::map<std::string, std::vector<std::string>> sales;  // by "yyyy, MM, dd"

private:
    int sold_ = 0;
};

// Another app of the organisation spends 50 of the 60 calls a minute, so a
// run gets ten pages before the 429. A day of eleven pages is still read whole
// in the end, and the days after it too: the next run goes on from the page
// where the refused one stopped.
TEST_F(XeroPagedLimitsTest, ADayOfMorePagesThanARunGetsIsReadInTheEnd) {
    LimitedService xero{server, clock, "/api.xro/", 10};
    sell("2024, 05, 18", 1050);
    sell("2024, 05, 20", 1);
    startXero(localTime("2024-05-18T12:00:00"));
    runEveryFiveMinutes(6);
    EXPECT_EQ(queued().size(), 1051u);
    EXPECT_EQ(storedConfig()->resumeDay.value_or("(none)"), "2024-05-20");
    EXPECT_EQ(xero.refused, 1) << "a run was refused again at the same page";
}

// A day read in parts across its close: the run that goes on after the close
// from the page the refused one stopped at does not see a sale that reached an
// earlier page (Xero lists by id) while the day was still open.
TEST_F(XeroPagedLimitsTest, ASaleReachingAnEarlierPageOfADayReadAcrossItsCloseIsQueued) {
    clock.t = localTime("2024-05-20T01:56:00");  // the 19th is open until 02:00
    LimitedService xero{server, clock, "/api.xro/", 10};
    sell("2024, 05, 19", 1050);
    startXero(localTime("2024-05-19T12:00:00"));
    ASSERT_EQ(storedConfig()->resumeDay.value_or("(none)"), "2024-05-19");
    ASSERT_EQ(storedConfig()->page, 10);
    ASSERT_EQ(queued().size(), 1000u);
    auto& day = sales["2024, 05, 19"];
    day.insert(day.begin(), "X-0000");  // first by id: on page 1
    runEveryFiveMinutes(4);
    EXPECT_EQ(queued().size(), 1051u);
    EXPECT_THAT(queuedNumbers(), ::testing::Contains("X-0000"));
    EXPECT_EQ(storedConfig()->resumeDay.value_or("(none)"), "2024-05-20");
}

// The same with Xero's own budget alone: a day of 6,050 invoices (61 pages)
// takes more than the 60 calls one run may make.
TEST_F(XeroPagedLimitsTest, ADayOfMorePagesThanTheBudgetIsReadInTheEnd) {
    sell("2024, 05, 19", 6050);
    sell("2024, 05, 20", 1);
    startXero(localTime("2024-05-19T12:00:00"));
    runEveryFiveMinutes(3);
    EXPECT_EQ(queued().size(), 6051u);
    EXPECT_EQ(storedConfig()->resumeDay.value_or("(none)"), "2024-05-20");
}

// Two ticks in flight together: a new invoice is asked for once, not by both.
TEST_F(ZohoLimitsTest, OverlappingRunsAskAnInvoiceOnce) {
    start();
    sell("2024-05-20", 3);
    clock.t = {clock.t.micros + 300 * kSecond, false};
    EXPECT_TRUE(periodic->fire());
    EXPECT_TRUE(periodic->fire());
    waitForRuns();
    EXPECT_EQ(queued().size(), 3u);
    ASSERT_EQ(detailsAsked.size(), 3u);
    for (const auto& [id, asked] : detailsAsked) EXPECT_EQ(asked, 1) << id;
}

// The refusal of a run whose settings were saved anew while it waited: the
// new record's runs meet the pause and send nothing, and the current record's
// entry says why.
TEST_F(ServiceLimitsTest, ARefusalMetAcrossASaveIsReported) {
    ThirdPartyConfig f = form(ThirdPartyIntegrationType::loyverse);
    f.integrationApiToken = "api-token";
    configure(f);
    ASSERT_TRUE(startFromStore());
    server.before = [](const RecordedRequest&) -> std::optional<ScriptedReply> {
        return tooManyRequests("3600");
    };
    clock.set("2024-05-20T10:12:42");
    EXPECT_TRUE(periodic->fire());  // its request is on the way
    // The settings page saves and starts again before the answer comes.
    configure(f);
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    ASSERT_EQ(server.requests.size(), 1);
    clock.set("2024-05-20T10:17:42");
    tick();
    EXPECT_EQ(server.requests.size(), 1) << "the pause holds";
    const auto entries = storedConfig()->failedFetches;
    ASSERT_EQ(entries.size(), 1u) << "nothing says why no request goes";
    EXPECT_NE(entries[0].find("the service's call limit was reached"), std::string::npos) << entries[0];
}

// QuickBooks Online signs in with stored credentials that have expired: its
// token service refuses the refresh with 429. The refusal gets its entry, and
// nothing goes to the service again before the Retry-After has passed.
TEST_F(ServiceLimitsTest, AQuickBooksRefreshRefusedPausesItsService) {
    storeQuickBookCredentials(server, *store, localTime("2024-05-20T09:00:00"));
    server.before = [](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.path() != "/oauth2/v1/tokens/bearer") return std::nullopt;
        return tooManyRequests("3600");
    };
    ThirdPartyConfig f = form(ThirdPartyIntegrationType::quickBookOnline);
    f.integrationKey = "qb-client";
    f.integrationSecret = "qb-secret";
    f.integrationCompanyId = "company-1";
    f.defaultIntegrationRevenueCode = "R1";
    configure(f);
    ASSERT_TRUE(startFromStore());
    runEveryFiveMinutes(1);
    ASSERT_EQ(server.requestsTo("/oauth2/v1/tokens/bearer").size(), 1);
    const auto entries = storedConfig()->failedFetches;
    EXPECT_EQ(entries.size(), 1u) << "the refusal has no entry";
    for (const auto& entry : entries)
        EXPECT_NE(entry.find("quickBookOnline: the service's call limit was reached"), std::string::npos) << entry;
    runEveryFiveMinutes(1);
    EXPECT_EQ(server.requestsTo("/oauth2/v1/tokens/bearer").size(), 1) << "sent again within the Retry-After";
}

// Made before the test bed, which opens its store over it.
struct MemoryLayer {
    std::shared_ptr<MemoryFileSystem> files_ = std::make_shared<MemoryFileSystem>();
};

class XeroSyncTest : protected MemoryLayer, public XeroPagedLimitsTest {
protected:
    XeroSyncTest() : XeroPagedLimitsTest(files_) {}
};

// The queue's sync fails once while a run keeps the day it read: the run
// fails and keeps nothing, as any run whose invoices are not durable; the
// schedule goes on, so the next run reads the day again.
TEST_F(XeroSyncTest, AFailedSyncWhileKeepingTheDayLeavesTheScheduleRunning) {
    sell("2024, 05, 20", 2);
    files_->faultPath = "invoice.hive";
    files_->failSyncs = 1;
    startXero(localTime("2024-05-20T08:00:00"));
    ASSERT_EQ(files_->failSyncs, 0) << "the sync was made";
    ASSERT_EQ(storedConfig()->failedFetches.size(), 1u);
    EXPECT_FALSE(storedConfig()->resumeDay);
    EXPECT_TRUE(periodic->isActive()) << "a failed sync stopped the schedule";
}

// A store failure while one detail is queued ends the run. The details the
// run still has on their way are its own: it does not count as ended (the
// tracker idle, which shutdown waits for before the services go) while they
// are in flight, nor send more after it.
TEST_F(ZohoLimitsTest, ARunEndsWithItsDetailRequests) {
    start();
    sell("2024-05-20", 8);
    server.handle("GET", "/books/v3/invoices/*", [this](const RecordedRequest& request) {
        const std::string id = request.path().mid(request.path().lastIndexOf('/') + 1).toStdString();
        ++detailsAsked[id];
        return ScriptedReply::json(200, zohoDetail(id.substr(3)), id == "id-Z1" ? 0 : 300);
    });
    beforeQueue = [](const Invoice& invoice) {
        if (invoice.invoiceNumber == "Z1") throw std::runtime_error("The disk is gone.");
    };
    runEveryFiveMinutes(1);
    ASSERT_EQ(storedConfig()->failedFetches.size(), 1u);
    EXPECT_EQ(server.inFlight, 0) << "the run counts as ended with its requests in flight";
    const qsizetype sent = server.requests.size();
    QEventLoop later;
    QTimer::singleShot(700, &later, &QEventLoop::quit);
    later.exec();
    EXPECT_EQ(server.requests.size(), sent) << "requests went after the run had ended";
}

// One invoice whose detail always fails keeps its day from being read whole.
// The day is kept to read again on its own, so the runs after it still reach
// today within their 100 calls a minute, and the day costs fewer calls the
// longer it fails.
TEST_F(ZohoLimitsTest, ADetailThatAlwaysFailsDoesNotKeepTodayFromBeingRead) {
    sell("2024-01-20", 1);  // Z1, whose detail the service cannot give
    serveDetails("id-Z1");
    sell("2024-05-20", 1);  // Z2, today
    start(localTime("2024-01-20T12:00:00"));
    followUps();  // seven days a run, each run followed at once by the next
    runEveryFiveMinutes(3);
    EXPECT_THAT(queuedNumbers(), ::testing::Contains("Z2")) << "today's sale, four runs on";
    EXPECT_GT(detailsAsked["id-Z1"], 0);
    EXPECT_EQ(storedConfig()->retryDays, std::vector<std::string>{"2024-01-20"});
    // Its day is asked again on its own, less and less often: at the start,
    // then 5, 10, 20, 40 and 80 minutes on, in the 24 runs of two hours.
    runEveryFiveMinutes(20);
    EXPECT_EQ(detailsAsked["id-Z1"], 6);

    // Once the service gives it, the day leaves the days to read again.
    serveDetails();
    runEveryFiveMinutes(12 * 6);  // the next try is at most six hours on
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAre("Z1", "Z2"));
    EXPECT_EQ(storedConfig()->retryDays, std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Days kept to read again, pauses met by several requests at once, a Xero day
// whose invoices move on while a run waits, and tokens refreshed meanwhile.

// A day kept to read again whose list the service then cannot give: the days
// after it still go on, and it is asked less and less often, as a day whose
// details fail is.
TEST_F(ZohoLimitsTest, ADayToReadAgainWhoseListFailsDoesNotHoldTheDaysAfterIt) {
    sell("2024-01-20", 1);  // Z1, whose detail the service cannot give
    serveDetails("id-Z1");
    sell("2024-05-20", 1);  // Z2
    start(localTime("2024-01-20T12:00:00"));
    followUps();  // seven days a run, each run followed at once by the next
    runEveryFiveMinutes(3);
    ASSERT_EQ(storedConfig()->retryDays, std::vector<std::string>{"2024-01-20"});
    ASSERT_THAT(queuedNumbers(), ::testing::Contains("Z2"));

    // From now on the list of that day fails.
    int listsOfThatDay = 0;
    auto limited = server.before;
    server.before = [&listsOfThatDay, limited](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.path() == "/books/v3/invoices" && queryItem(request, "date") == u"2024-01-20") {
            ++listsOfThatDay;
            return ScriptedReply::json(500, R"({"code":1,"message":"Internal error"})");
        }
        return limited(request);
    };
    sell("2024-05-20", 1);  // Z3
    runEveryFiveMinutes(12);  // an hour
    EXPECT_THAT(queuedNumbers(), ::testing::Contains("Z3")) << "today's new sale, twelve runs on";
    EXPECT_LE(listsOfThatDay, 5) << "the day to read again was asked at every run";
}

// Six details are on their way when the service starts refusing: one answer
// asks for a minute, one a moment later for an hour. The service takes nothing
// for that hour, and that one pause gets one entry, saying when it ends.
TEST_F(ZohoLimitsTest, RefusalsOfOneRunsDetailsMakeOneEntry) {
    start();
    sell("2024-05-20", 6);
    int details = 0;
    auto limited = server.before;
    server.before = [&details, limited](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.path().startsWith("/books/v3/invoices/") && ++details <= 2) {
            return tooManyRequests(details == 1 ? "60" : "3600", details == 1 ? 0 : 300);
        }
        return limited(request);
    };
    runEveryFiveMinutes(1);
    const std::int64_t refusedAt = clock.now().micros;
    ASSERT_EQ(details, 6);
    ASSERT_EQ(storedConfig()->failedFetches.size(), 1u);
    const qsizetype sent = server.requests.size();
    runEveryFiveMinutes(1);  // within the hour
    EXPECT_EQ(server.requests.size(), sent) << "a request went within the hour";
    const auto entries = storedConfig()->failedFetches;
    EXPECT_EQ(entries.size(), 1u) << "one pause, more entries";
    EXPECT_NE(entries[0].find("No request goes to it before " + isoText({refusedAt + 3600 * kSecond, false})),
              std::string::npos)
        << entries[0];
}

// A run reads ten pages of a day before the 429. Before the next, 150 of the
// invoices it read are changed, which moves them to the end of the day's list
// as the service lists them by default: the fifty not read yet would move up
// by a page and a half. Listed by id, they are read.
TEST_F(XeroPagedLimitsTest, InvoicesMovedUpByMoreThanAPageWhileARunWaitsAreRead) {
    LimitedService xero{server, clock, "/api.xro/", 10};
    sell("2024, 05, 18", 1050);
    sell("2024, 05, 20", 1);
    startXero(localTime("2024-05-18T12:00:00"));
    ASSERT_EQ(storedConfig()->resumeDay.value_or("(none)"), "2024-05-18");
    ASSERT_EQ(storedConfig()->page, 10);
    ASSERT_EQ(queued().size(), 1000u);
    auto& day = sales["2024, 05, 18"];
    std::rotate(day.begin(), day.begin() + 150, day.end());
    runEveryFiveMinutes(3);
    EXPECT_EQ(storedConfig()->resumeDay.value_or("(none)"), "2024-05-20");
    EXPECT_EQ(queued().size(), 1051u) << "invoices of the day were never read";
}

// Xero's API answers 429 for two hours (its daily allowance) and the token
// expires meanwhile. The identity service takes calls, and each refresh it
// answers spends the refresh token sent and gives a new one: the stored one
// stays one it honours.
TEST_F(ServiceLimitsTest, XeroTokensRefreshedWhileItsApiIsPausedAreKept) {
    FakeHttpServer identity;
    int issued = 0;
    identity.handle("POST", "/connect/token", [&issued](const RecordedRequest&) {
        const std::string n = std::to_string(++issued);
        return ScriptedReply::json(200, QByteArray::fromStdString(R"({"access_token":"XA)" + n +
                                                                  R"(","token_type":"Bearer","expires_in":1800,"refresh_token":"XR)" +
                                                                  n + R"(","scope":"openid"})"));
    });
    services->settings.xeroIdentityUrl = identity.baseUrl().toStdString();
    storeXeroCredentials(identity, *store, store::DateTime{clock.t.micros + 600 * kSecond, false});
    server.before = [](const RecordedRequest&) -> std::optional<ScriptedReply> {
        return tooManyRequests("7200");
    };
    const ThirdPartyConfig f = xeroForm();
    configure(f);
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    ASSERT_EQ(server.requests.size(), 1) << "the start's run met the 429";
    runEveryFiveMinutes(4);  // the token expires after ten minutes
    EXPECT_EQ(server.requests.size(), 1) << "a request went within the pause";
    const auto stored = store->box("XeroCredentials").getRecord<XeroCredentials>("XeroCredentials");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->credData.refreshToken, "XR" + std::to_string(issued))
        << issued << " refreshes answered; a spent refresh token is stored and the new one dropped";
}

}  // namespace
}  // namespace tuvek::testing
