// Sales at the edges of a day, a clock put right and a restart: Xero and Zoho
// Books against fakes that list a sale only once it has reached them (by the
// test clock) and keep to their call limits, a run every five minutes.

#include "sourceFixtures.h"
#include "integration/connectors/xero/main.h"
#include "integration/connectors/zohoBook/main.h"
#include "integration/engine/callLimits.h"
#include "integration/engine/dayReach.h"
#include "models/accountingCredentials.h"
#include "support/connectors/acceptingAuthority.h"
#include "support/connectors/connectorTestBed.h"
#include "text/isoTime.h"

#include <gmock/gmock.h>

#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <deque>
#include <iostream>
#include <map>

namespace tuvek::testing {
namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;

enum class Source { xero, zoho };

const char* nameOf(Source source) { return source == Source::xero ? "xero" : "zohoBook"; }
void PrintTo(Source source, std::ostream* os) { *os << nameOf(source); }

QString queryItem(const RecordedRequest& request, const char* name) {
    return QUrlQuery(QUrl(QString::fromLatin1(request.target))).queryItemValue(QString::fromLatin1(name));
}

// A service's allowance on the test clock: `perMinute` calls under `prefix`
// within any 60 s, past them 429 with Retry-After; while the day's allowance
// is spent (the clock in [spentFrom, spentUntil)), 429 without Retry-After.
struct Allowance {
    QByteArray prefix;
    int perMinute = 0;
    std::int64_t spentFrom = 0;  // µs
    std::int64_t spentUntil = 0;
    std::deque<std::int64_t> calls;
    int accepted = 0;
    int refused = 0;

    std::optional<ScriptedReply> admit(const RecordedRequest& request, std::int64_t now) {
        if (!request.path().startsWith(prefix)) return std::nullopt;
        if (spentFrom <= now && now < spentUntil) {
            ++refused;
            return tooManyRequests({});
        }
        while (!calls.empty() && calls.front() <= now - kMinute) calls.pop_front();
        if (static_cast<int>(calls.size()) >= perMinute) {
            ++refused;
            return tooManyRequests(QByteArray::number(qlonglong((calls.front() + kMinute - now + kSecond - 1) / kSecond)));
        }
        calls.push_back(now);
        ++accepted;
        return std::nullopt;
    }
};

// One sale: its number, the day it is dated on by the service ("yyyy-MM-dd")
// and when it reaches the service.
struct Sale {
    std::string number;
    std::string day;
    std::int64_t reachedAt = 0;  // µs
};

class DayEdgesTest : public ConnectorTestBed {
protected:
    DayEdgesTest() {
        // Zoho's accounts service is a host of its own, as it is in use.
        services->settings.zohoAccountsUrl = accounts.baseUrl().toStdString();
        accounts.handle("POST", "/oauth/v2/token",
                        [](const RecordedRequest&) { return ScriptedReply::json(200, R"({"access_token":"A1"})"); });
        storeXeroCredentials(server, *store, localTime("2024-09-01T00:00:00"));
        auto zohoTokens = std::make_shared<ZohoBookCredentials>();
        zohoTokens->accessToken = "A0";
        zohoTokens->refreshToken = "R0";
        store->openBox("ZohoBookCred").put("ZohoBook", store::Value(std::move(zohoTokens)));

        server.before = [this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (refuse)
                if (auto reply = refuse(request)) {
                    ++scriptedRefusals;
                    return reply;
                }
            for (Allowance* allowance : {&xero, &zoho})
                if (auto reply = allowance->admit(request, clock.now().micros)) return reply;
            return std::nullopt;
        };
        server.handle("GET", "/api.xro/2.0/Invoices", [this](const RecordedRequest& request) {
            const std::string day = xeroDayOf(request);
            ++listsOf[day];
            const std::size_t page = queryItem(request, "page").toULongLong();
            const std::vector<std::string> listed = reached(day);
            Json invoices = Json::array();
            for (std::size_t i = (page - 1) * 100; i < std::min(listed.size(), page * 100); ++i)
                invoices.push_back(xeroInvoice(listed[i]));
            return ScriptedReply::json(200, text({{"Invoices", invoices}}));
        });
        server.handle("GET", "/books/v3/invoices", [this](const RecordedRequest& request) {
            const std::string day = queryItem(request, "date").toStdString();
            ++listsOf[day];
            const std::size_t page = queryItem(request, "page").toULongLong();
            const std::vector<std::string> listed = reached(day);
            Json list = Json::array();
            for (std::size_t i = (page - 1) * 200; i < std::min(listed.size(), page * 200); ++i)
                list.push_back({{"invoice_id", "id-" + listed[i]}, {"invoice_number", listed[i]}});
            return ScriptedReply::json(200, text({{"code", 0}, {"invoices", list},
                                                  {"page_context", {{"has_more_page", page * 200 < listed.size()}}}}));
        });
        server.handle("GET", "/books/v3/invoices/*", [this](const RecordedRequest& request) {
            const std::string id = request.path().mid(request.path().lastIndexOf('/') + 1).toStdString();
            ++detailsAsked[id];
            return ScriptedReply::json(200, zohoDetail(id.substr(3)));
        });
    }

    static std::string xeroDayOf(const RecordedRequest& request) {
        // "Date=DateTime(2024, 05, 20)" → "2024-05-20"
        const QString where = queryItem(request, "where");
        const QStringList parts = where.mid(where.indexOf(u'(') + 1, 12).split(QStringLiteral(", "));
        if (parts.size() != 3) return {};
        const QString day = parts[0] + u'-' + parts[1] + u'-' + parts[2];
        return day.toStdString();
    }

    // The numbers of the sales dated on `day` that have reached the service.
    std::vector<std::string> reached(const std::string& day) const {
        std::vector<std::string> out;
        for (const Sale& sale : sales)
            if (sale.day == day && sale.reachedAt <= clock.now().micros) out.push_back(sale.number);
        return out;
    }
    void sell(std::string number, std::string day, const char* reachedAt) {
        sales.push_back({std::move(number), std::move(day), localTime(reachedAt).micros});
    }

    ThirdPartyConfig formOf(Source source) const {
        ThirdPartyConfig f = form(source == Source::xero ? ThirdPartyIntegrationType::xero
                                                         : ThirdPartyIntegrationType::zohoBook);
        f.integrationKey = "client";
        f.integrationSecret = "secret";
        f.defaultIntegrationRevenueCode = "R1";
        if (source == Source::zoho) {
            f.integrationApiToken = "grant";
            f.integrationCompanyId = "org";
        }
        return f;
    }
    // Saves the settings of `source` and starts them at `at`; the start's run has ended.
    void start(Source source, const char* at) {
        clock.set(at);
        startWith(formOf(source));
    }
    // A run every five minutes up to `last` (local), the first five minutes on.
    void runUntil(const char* last) {
        const std::int64_t end = localTime(last).micros;
        while (clock.t.micros + 300 * kSecond <= end) {
            clock.t = {clock.t.micros + 300 * kSecond, false};
            tick();
        }
    }
    static Allowance allowance(QByteArray prefix, int perMinute) {
        Allowance a;
        a.prefix = std::move(prefix);
        a.perMinute = perMinute;
        return a;
    }
    std::vector<std::string> callLimitEntries() const {
        std::vector<std::string> out;
        for (const auto& entry : storedConfig()->failedFetches)
            if (entry.find("call limit") != std::string::npos) out.push_back(entry);
        return out;
    }

    FakeHttpServer accounts;
    Allowance xero = allowance("/api.xro/", 60);
    Allowance zoho = allowance("/books/", 100);
    std::function<std::optional<ScriptedReply>(const RecordedRequest&)> refuse;  // asked before the allowances
    int scriptedRefusals = 0;
    std::vector<Sale> sales;
    std::map<std::string, int> listsOf;       // list requests by day, "yyyy-MM-dd"
    std::map<std::string, int> detailsAsked;  // Zoho detail requests by invoice id
};

// --- A day stays open while its sales can still arrive -----------------------

struct LateSale {
    const char* name;
    Source source;
    const char* startAt;
    const char* day;        // the day the service dates it on
    const char* reachedAt;  // when it reaches the service
};

void PrintTo(const LateSale& row, std::ostream* os) { *os << row.name; }

class LateSalesTest : public DayEdgesTest, public ::testing::WithParamInterface<LateSale> {};

TEST_P(LateSalesTest, AreQueuedAndTheDayIsClosedOnceTheMarginHasPassed) {
    const LateSale& row = GetParam();
    sell("EARLY", row.day, row.startAt);
    sell("LATE", row.day, row.reachedAt);
    start(row.source, row.startAt);
    ASSERT_THAT(queuedNumbers(), ::testing::ElementsAre("EARLY"));
    runUntil("2024-05-21T02:05:00");  // the margin is two hours
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAre("EARLY", "LATE"));
    EXPECT_EQ(storedConfig()->resumeDay, "2024-05-21") << "the day was not closed once it could get no more sales";
    const int asked = listsOf[row.day];
    runUntil("2024-05-21T04:00:00");
    EXPECT_EQ(listsOf[row.day], asked) << "a closed day is asked again";
    EXPECT_TRUE(callLimitEntries().empty());
    if (row.source == Source::zoho)
        for (const auto& [id, count] : detailsAsked) EXPECT_EQ(count, 1) << id;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LateSalesTest,
    ::testing::Values(
        // Xero's day is local + 1 h: from 23:00 it is the next day by Xero's rule.
        LateSale{"XeroASaleAt2340DatedToday", Source::xero, "2024-05-20T22:00:42", "2024-05-20", "2024-05-20T23:40:00"},
        // A till that posts in batches.
        LateSale{"ZohoASaleOf2358ReachingTheServiceAt0003", Source::zoho, "2024-05-20T23:30:42", "2024-05-20",
                 "2024-05-21T00:03:00"},
        // What an organisation west of UTC+1 sees every afternoon.
        LateSale{"ZohoASalePostedHalfAnHourAfterMidnightDatedTheDayBefore", Source::zoho, "2024-05-20T23:30:42",
                 "2024-05-20", "2024-05-21T00:30:00"}),
    [](const ::testing::TestParamInfo<LateSale>& info) { return std::string(info.param.name); });

// --- A first start reads the whole local day ---------------------------------

struct FirstStart {
    const char* name;
    Source source;
    const char* zone;
    const char* savedAt;  // local
};

void PrintTo(const FirstStart& row, std::ostream* os) { *os << row.name; }

class FirstStartTest : public DayEdgesTest, public ::testing::WithParamInterface<FirstStart> {};

// The settings saved late in the local day, when the service's own day (an
// hour ahead of UTC or of local time) is already tomorrow: a sale 2 minutes
// later and every 20 minutes after it until 02:00 the next local morning, each dated on its
// local day, and one dated the first day that reaches the service at 00:10.
TEST_P(FirstStartTest, ReadsTheRestOfTheLocalDay) {
    const FirstStart& row = GetParam();
    const LocalZone zone(row.zone);
    const store::DateTime saved = localTime(row.savedAt);
    const std::string today = isoText(saved).substr(0, 10);
    const std::string tomorrow = calendarDayText(*calendarDay(today) + std::chrono::days(1));
    const std::int64_t lastSale = localTime(tomorrow + "T02:00:00").micros;
    int ofToday = 0;
    for (std::int64_t at = saved.micros + 2 * kMinute; at <= lastSale; at += 20 * kMinute) {
        const std::string day = isoText({at, false}).substr(0, 10);
        ofToday += day == today;
        sales.push_back({"S" + std::to_string(sales.size() + 1), day, at});
    }
    sales.push_back({"LATE", today, localTime(tomorrow + "T00:10:00").micros});
    std::vector<std::string> numbers;
    for (const Sale& sale : sales) numbers.push_back(sale.number);

    start(row.source, row.savedAt);
    // East of UTC+1 the service's day turns hours after the local one: the
    // next local day is asked from then on.
    runUntil((tomorrow + "T15:00:00").c_str());
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAreArray(numbers))
        << ofToday + 1 << " sales dated " << today;
    EXPECT_TRUE(callLimitEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FirstStartTest,
    ::testing::Values(
        // Zoho's day is UTC + 1 h: tomorrow from 16:00 in Los Angeles (UTC-7) and from noon in Pago Pago (UTC-11).
        FirstStart{"ZohoLosAngelesAt1630", Source::zoho, "America/Los_Angeles", "2024-05-20T16:30:42"},
        FirstStart{"ZohoPagoPagoAt1230", Source::zoho, "Pacific/Pago_Pago", "2024-05-20T12:30:42"},
        // The day Chile's summer time ends has 25 hours: 23:00 to 24:00 comes twice.
        FirstStart{"ZohoSantiagoOnItsDayOf25Hours", Source::zoho, "America/Santiago", "2024-04-06T20:30:42"},
        // East of UTC+1 the service's day is the local one or the day before: it holds as it did.
        FirstStart{"ZohoKiritimatiAt1530", Source::zoho, "Pacific/Kiritimati", "2024-05-20T15:30:42"},
        FirstStart{"ZohoTokyoAt2330", Source::zoho, "Asia/Tokyo", "2024-05-20T23:30:42"},
        // Xero's day is local + 1 h: tomorrow from 23:00.
        FirstStart{"XeroAt2338", Source::xero, "Etc/GMT-1", "2024-05-20T23:38:00"},
        // On the hour before midnight, the last minute and midnight itself, in the zones furthest from UTC.
        FirstStart{"ZohoPagoPagoAt2300", Source::zoho, "Pacific/Pago_Pago", "2024-05-20T23:00:00"},
        FirstStart{"ZohoPagoPagoAt2359", Source::zoho, "Pacific/Pago_Pago", "2024-05-20T23:59:00"},
        FirstStart{"ZohoPagoPagoAt0000", Source::zoho, "Pacific/Pago_Pago", "2024-05-21T00:00:00"},
        FirstStart{"ZohoKiritimatiAt2300", Source::zoho, "Pacific/Kiritimati", "2024-05-20T23:00:00"},
        FirstStart{"ZohoKiritimatiAt2359", Source::zoho, "Pacific/Kiritimati", "2024-05-20T23:59:00"},
        FirstStart{"ZohoKiritimatiAt0000", Source::zoho, "Pacific/Kiritimati", "2024-05-21T00:00:00"},
        FirstStart{"XeroKiritimatiAt2300", Source::xero, "Pacific/Kiritimati", "2024-05-20T23:00:00"},
        FirstStart{"XeroKiritimatiAt2359", Source::xero, "Pacific/Kiritimati", "2024-05-20T23:59:00"},
        FirstStart{"XeroKiritimatiAt0000", Source::xero, "Pacific/Kiritimati", "2024-05-21T00:00:00"},
        FirstStart{"XeroPagoPagoAt2300", Source::xero, "Pacific/Pago_Pago", "2024-05-20T23:00:00"},
        FirstStart{"XeroPagoPagoAt2359", Source::xero, "Pacific/Pago_Pago", "2024-05-20T23:59:00"},
        // London's clocks go forward at 01:00 on 2024-03-31: that day has 23 hours.
        FirstStart{"XeroLondonBeforeItsDayOf23Hours", Source::xero, "Europe/London", "2024-03-30T23:30:00"}),
    [](const ::testing::TestParamInfo<FirstStart>& info) { return std::string(info.param.name); });

// --- An accepted sale is not read into the queue again ----------------------

// Each run reads the days still open again: once "Delete invoices" has emptied
// the queue at noon, today's accepted sales are not queued again, and the
// sales after the press are (the same run as for the look-back sources in
// lateSaleTest).
class AcceptedDaySaleTest : public DayEdgesTest, public ::testing::WithParamInterface<Source> {};

TEST_P(AcceptedDaySaleTest, IsNotQueuedAgainOnceTheQueueIsEmptied) {
    AcceptingAuthority authority(*store, *queue, http, *logs, *requestLog, clock);
    start(GetParam(), "2024-05-20T00:00:42");
    authority.expectNoAcceptedSaleQueuedAgain(
        clock, [this] { tick(); },
        [this](const std::string& number, store::DateTime at) {
            sales.push_back({number, isoText(toLocal(at)).substr(0, 10), at.micros});
        });
    EXPECT_TRUE(callLimitEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(Sources, AcceptedDaySaleTest, ::testing::Values(Source::xero, Source::zoho),
                         [](const ::testing::TestParamInfo<Source>& info) { return std::string(nameOf(info.param)); });

// --- A clock one month ahead for one run, then put right --------------------

class ClockAheadTest : public DayEdgesTest, public ::testing::WithParamInterface<Source> {};

TEST_P(ClockAheadTest, ReadsTodayAgainAndEndsThePauseMetThen) {
    const Source source = GetParam();
    sell("S1", "2024-05-20", "2024-05-20T09:00:00");
    start(source, "2024-05-20T10:07:42");
    ASSERT_THAT(queuedNumbers(), ::testing::ElementsAre("S1"));

    // One run a month ahead: it reads every day up to its today, where the
    // service refuses it for an hour.
    refuse = [](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        const bool ahead = queryItem(request, "date") == u"2024-06-20" ||
                           queryItem(request, "where").contains(QStringLiteral("2024, 06, 20"));
        return ahead ? std::optional(tooManyRequests("3600")) : std::nullopt;
    };
    clock.set("2024-06-20T10:12:42");
    tick();
    // Seven days a run, each run followed at once by the next, up to the refusal.
    while (scriptedRefusals == 0 && followUps(1) == 1) {
    }
    ASSERT_EQ(scriptedRefusals, 1);
    refuse = nullptr;

    // Put right: a sale of today is read at once.
    sell("S2", "2024-05-20", "2024-05-20T10:15:00");
    const qsizetype sent = server.requests.size();
    clock.set("2024-05-20T10:17:42");
    tick();
    EXPECT_GT(server.requests.size(), sent) << "the pause met under the clock ahead still holds";
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAre("S1", "S2"));
    EXPECT_EQ(storedConfig()->resumeDay, "2024-05-20");
    sell("S3", "2024-05-20", "2024-05-20T10:20:00");
    clock.set("2024-05-20T10:22:42");
    tick();
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAre("S1", "S2", "S3"));
}

// The clock seven hours ahead over midnight kept tomorrow; put right after
// midnight, the run goes back a day and is refused on it: the next run reads
// that day on, as the clock it was kept by is now right.
TEST_P(ClockAheadTest, ADayGoneBackToAndRefusedIsReadByTheNextRun) {
    const Source source = GetParam();
    start(source, "2024-05-20T21:00:42");
    clock.set("2024-05-21T04:00:42");
    tick();
    ASSERT_EQ(storedConfig()->resumeDay, "2024-05-21") << "the 20th was not closed under the clock ahead";

    sell("S2", "2024-05-20", "2024-05-20T21:30:00");
    refuse = [](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        const bool goneBackTo = queryItem(request, "date") == u"2024-05-20" ||
                                queryItem(request, "where").contains(QStringLiteral("2024, 05, 20"));
        return goneBackTo ? std::optional(tooManyRequests("60")) : std::nullopt;
    };
    clock.set("2024-05-21T00:30:42");
    tick();
    ASSERT_GE(scriptedRefusals, 1) << "the run did not go back to the 20th";
    EXPECT_TRUE(queuedNumbers().empty());

    refuse = nullptr;
    clock.set("2024-05-21T00:35:42");
    tick();
    EXPECT_THAT(queuedNumbers(), ::testing::ElementsAre("S2"));
}

INSTANTIATE_TEST_SUITE_P(Sources, ClockAheadTest, ::testing::Values(Source::xero, Source::zoho),
                         [](const ::testing::TestParamInfo<Source>& info) { return std::string(nameOf(info.param)); });

// --- A restart within a pause --------------------------------------------------

class RestartTest : public DayEdgesTest, public ::testing::WithParamInterface<Source> {};

TEST_P(RestartTest, WithinAnHourOfRetryAfterSendsNothing) {
    const Source source = GetParam();
    sell("S1", "2024-05-20", "2024-05-20T09:00:00");
    start(source, "2024-05-20T10:07:42");
    ASSERT_THAT(queuedNumbers(), ::testing::ElementsAre("S1"));
    refuse = [](const RecordedRequest&) -> std::optional<ScriptedReply> { return tooManyRequests("3600"); };
    clock.set("2024-05-20T10:12:42");
    tick();
    ASSERT_EQ(scriptedRefusals, 1);
    refuse = nullptr;
    ASSERT_EQ(callLimitEntries().size(), 1u);

    sell("S2", "2024-05-20", "2024-05-20T10:15:00");
    clock.set("2024-05-20T10:20:00");
    restart();
    const qsizetype sent = server.requests.size() + accounts.requests.size();
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_EQ(server.requests.size() + accounts.requests.size(), sent) << "the start's run sent within the pause";
    runUntil("2024-05-20T11:12:41");
    EXPECT_EQ(server.requests.size() + accounts.requests.size(), sent) << "a tick sent within the pause";
    EXPECT_EQ(callLimitEntries().size(), 1u) << "the pause was reported again after the restart";

    runUntil("2024-05-20T11:20:00");  // the hour is over at 11:12:42
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAre("S1", "S2"));
}

INSTANTIATE_TEST_SUITE_P(Sources, RestartTest, ::testing::Values(Source::xero, Source::zoho),
                         [](const ::testing::TestParamInfo<Source>& info) { return std::string(nameOf(info.param)); });

// --- Zoho Books at its daily cap ---------------------------------------------

// The free plan's 1,000 calls are spent at 10:00 (another app of the
// organisation): Zoho answers 429 without Retry-After for the rest of its day.
TEST_F(DayEdgesTest, ZohoAtItsDailyCapBacksOffAndReadsEverySaleTheNextDay) {
    sell("Z1", "2024-05-20", "2024-05-20T09:30:00");
    sell("Z2", "2024-05-20", "2024-05-20T12:00:00");
    sell("Z3", "2024-05-20", "2024-05-20T18:00:00");
    sell("Z4", "2024-05-20", "2024-05-20T23:50:00");
    sell("Z5", "2024-05-21", "2024-05-21T00:20:00");
    zoho.spentFrom = localTime("2024-05-20T10:00:00").micros;
    zoho.spentUntil = localTime("2024-05-21T00:00:00").micros;
    start(Source::zoho, "2024-05-20T09:40:42");
    runUntil("2024-05-20T10:00:00");
    ASSERT_EQ(zoho.refused, 0);
    runUntil("2024-05-21T03:00:00");
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAre("Z1", "Z2", "Z3", "Z4", "Z5"));
    EXPECT_LE(zoho.refused, 30) << "refused requests for the rest of the day";
    EXPECT_GE(zoho.refused, 10) << "the service was asked less than once an hour";
    const auto entries = callLimitEntries();
    EXPECT_GE(entries.size(), 1u);
    EXPECT_LE(entries.size(), 3u);
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries[0].find("No request goes to it before 2024-05-20T10:0"), std::string::npos) << entries[0];
    EXPECT_NE(entries[0].find("doubles the wait, up to 60 minutes"), std::string::npos) << entries[0];
    std::cout << "Zoho Books at its daily cap from 10:00: " << zoho.refused << " refused requests up to midnight, "
              << entries.size() << " call-limit entry\n";
}

// --- The Zoho Books day budget --------------------------------------------------

// A day of 288 runs and 30 sales, two of them dated the day before and
// reaching the service after midnight: every sale is queued, each detail is
// asked once, and the day stays far inside the free plan's 1,000 calls.
TEST_F(DayEdgesTest, ZohoDayOf288RunsStaysWithinItsBudget) {
    sell("LATE-1", "2024-05-19", "2024-05-20T00:03:00");
    sell("LATE-2", "2024-05-19", "2024-05-20T00:30:00");
    for (int i = 0; i < 28; ++i) {
        const std::int64_t at = localTime("2024-05-20T00:10:00").micros + i * 50 * kMinute;
        sales.push_back({"Z" + std::to_string(i + 1), "2024-05-20", at});
    }
    start(Source::zoho, "2024-05-19T23:55:42");
    const int before = zoho.accepted + zoho.refused;
    runUntil("2024-05-20T23:55:42");  // 288 runs
    const int calls = zoho.accepted + zoho.refused - before;
    EXPECT_EQ(queued().size(), 30u);
    ASSERT_EQ(detailsAsked.size(), 30u);
    for (const auto& [id, count] : detailsAsked) EXPECT_EQ(count, 1) << id;
    EXPECT_EQ(zoho.refused, 0);
    EXPECT_LE(calls, 700);
    std::cout << "A Zoho Books day of 288 runs and 30 sales: " << calls << " calls to the books API ("
              << calls - 30 << " list requests, 30 detail requests)\n";
}

// --- Call limits on their own -------------------------------------------------

TEST(CallLimitsBackOff, RefusalsWithoutRetryAfterDoubleThePauseUpToAnHour) {
    CallLimits limits;
    const QString host = QStringLiteral("books:443");
    std::int64_t now = localTime("2024-05-20T10:00:00").micros;
    const auto at = [](std::int64_t micros) { return store::DateTime{micros, false}; };
    const std::int64_t expected[] = {1, 2, 4, 8, 16, 32, 60, 60, 60};  // minutes
    std::uint64_t reports = 0;
    const auto record = std::make_shared<int>(0);
    for (const std::int64_t minutes : expected) {
        ASSERT_FALSE(limits.admit(host, at(now), 0));
        const auto refusal = limits.noteReply(host, 429, "", at(now));
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->until.micros - now, minutes * kMinute);
        EXPECT_TRUE(refusal->backOff);
        reports += limits.reportOnce(*refusal, record);
        now = refusal->until.micros;
    }
    EXPECT_EQ(reports, 1u) << "a row of refusals is reported once";

    // A reply that is not a refusal ends the row: the next starts at a minute.
    EXPECT_FALSE(limits.noteReply(host, 200, "", at(now)));
    const auto again = limits.noteReply(host, 429, "", at(now));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->until.micros - now, kMinute);
    EXPECT_TRUE(limits.reportOnce(*again, record)) << "a new row is reported";

    // Requests sent together are one step: their refusals do not lengthen it.
    const std::int64_t sentAt = again->until.micros;
    const std::int64_t received = sentAt + kSecond;
    const auto first = limits.noteReply(host, 429, "", at(received), at(sentAt));
    const auto second = limits.noteReply(host, 429, "", at(received + kSecond), at(sentAt));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->until.micros - received, 2 * kMinute);
    EXPECT_EQ(second->until, first->until);
    EXPECT_FALSE(limits.noteReply(host, 200, "", at(received + 2 * kSecond), at(sentAt)));
    const auto third = limits.noteReply(host, 429, "", at(first->until.micros), at(first->until.micros));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->until.micros - first->until.micros, 4 * kMinute) << "a reply sent before the refusal ended the row";
}

// A refusal whose Retry-After asks for no wait at all (0, or a date already
// past: a server clock behind ours) gives no pause to keep to: without a back
// off, a spent daily allowance would be asked again by every run.
TEST(CallLimitsBackOff, RefusalsAskingForNoWaitBackOffToo) {
    const char* values[] = {"0", "Sun, 19 May 2024 10:00:00 GMT"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        CallLimits limits;
        const QString host = QStringLiteral("books:443");
        std::int64_t now = localTime("2024-05-20T10:00:00").micros;
        const auto at = [](std::int64_t micros) { return store::DateTime{micros, false}; };
        const std::int64_t expected[] = {1, 2, 4, 8, 16, 32, 60, 60};  // minutes
        for (const std::int64_t minutes : expected) {
            ASSERT_FALSE(limits.admit(host, at(now), 0));
            const auto refusal = limits.noteReply(host, 429, value, at(now));
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->until.micros - now, minutes * kMinute);
            ASSERT_TRUE(limits.admit(host, at(now), 0)) << "no request within the pause";
            now = refusal->until.micros;
        }
    }
}

TEST(CallLimitsBackOff, APauseSetUnderAClockAheadEndsOnceTheClockIsPutRight) {
    CallLimits limits;
    const QString host = QStringLiteral("api:443");
    const store::DateTime ahead = localTime("2024-06-20T10:00:00");
    const store::DateTime right = localTime("2024-05-20T10:05:00");
    limits.noteReply(host, 429, "3600", ahead);
    for (int i = 0; i < 5; ++i) limits.admit(QStringLiteral("budget:443"), ahead, 5);
    EXPECT_TRUE(limits.admit(host, {ahead.micros + kMinute, false}, 0));
    EXPECT_FALSE(limits.pauseOf(host, right));
    EXPECT_FALSE(limits.admit(host, right, 0));
    EXPECT_FALSE(limits.admit(QStringLiteral("budget:443"), right, 5)) << "calls counted under the clock ahead";
}

// The keeper is told each change of a refusal's pause; a new CallLimits
// given it back holds the pause, and one that began after now ends.
TEST(CallLimitsBackOff, APauseKeptIsRestored) {
    std::map<QString, std::optional<CallLimits::Kept>> kept;
    CallLimits limits;
    limits.setKeeper([&kept](const QString& host, const std::optional<CallLimits::Kept>& pause) { kept[host] = pause; });
    const store::DateTime t0 = localTime("2024-05-20T10:00:00");
    const QString host = QStringLiteral("api:443");
    const auto refusal = limits.noteReply(host, 429, "3600", t0);
    ASSERT_TRUE(refusal);
    const auto record = std::make_shared<int>(0);
    ASSERT_TRUE(limits.reportOnce(*refusal, record));
    ASSERT_TRUE(kept[host]);
    EXPECT_EQ(kept[host]->untilMicros, t0.micros + 3600 * kSecond);
    EXPECT_EQ(kept[host]->refusals, 1);
    EXPECT_TRUE(kept[host]->reported);

    CallLimits restarted;
    restarted.restore(host, *kept[host], record);
    const auto during = restarted.admit(host, {t0.micros + 1800 * kSecond, false}, 0);
    ASSERT_TRUE(during);
    EXPECT_EQ(during->until, refusal->until);
    EXPECT_FALSE(restarted.reportOnce(*during, record)) << "reported before the restart";
    EXPECT_FALSE(restarted.admit(host, {t0.micros - kSecond, false}, 0)) << "a pause that began after now";

    // The row ends with a reply: nothing is kept.
    EXPECT_FALSE(limits.noteReply(host, 200, "", {t0.micros + 3600 * kSecond, false}));
    EXPECT_FALSE(kept[host]);
}

// --- The days a run asks for and when they close --------------------------------

TEST(DayRuleTest, ADayClosesOnceItHasEndedByBothClocksAndTheMarginHasPassed) {
    constexpr std::int64_t kHour = 3600 * kSecond;
    const struct {
        const char* name;
        const DayRule& rule;
        const char* day;
        const char* now;
        bool open;
    } rows[] = {
        {"Xero's today before 23:00", xero::dayRule(), "2024-05-20", "2024-05-20T22:59:00", true},
        {"Xero's yesterday at 23:05, the day still running here", xero::dayRule(), "2024-05-20", "2024-05-20T23:05:00",
         true},
        {"Xero's day at 01:59 the next day", xero::dayRule(), "2024-05-20", "2024-05-21T01:59:00", true},
        {"Xero's day two hours after local midnight", xero::dayRule(), "2024-05-20", "2024-05-21T02:00:00", false},
        {"Zoho's day at 00:30 the next day", zoho::dayRule(), "2024-05-20", "2024-05-21T00:30:00", true},
        {"Zoho's day two hours after midnight", zoho::dayRule(), "2024-05-20", "2024-05-21T02:00:00", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.rule.isOpen(row.day, localTime(row.now), 2 * kHour), row.open) << row.name;
    EXPECT_EQ(xero::dayRule().firstOpenDay(localTime("2024-05-21T01:00:00"), 2 * kHour), "2024-05-20");
    EXPECT_EQ(xero::dayRule().firstOpenDay(localTime("2024-05-21T23:30:00"), 2 * kHour), "2024-05-21");
    EXPECT_EQ(zoho::dayRule().firstOpenDay(localTime("2024-05-21T03:00:00"), 2 * kHour), "2024-05-21");

    // A kept day after today (a clock that ran ahead) goes back to the days open now.
    ThirdPartyConfig config;
    config.resumeDay = "2024-06-20";
    config.lastSuccessfulFetch = localTime("2024-06-20T10:12:42");
    const ScheduleWindow window{localTime("2024-05-21T00:55:00"), localTime("2024-05-21T01:00:00")};
    const store::DateTime now = localTime("2024-05-21T01:00:42");
    EXPECT_EQ(xero::daysToAsk(config, window, now, 2 * kHour), (std::vector<std::string>{"2024, 05, 20", "2024, 05, 21"}));
    EXPECT_EQ(zoho::daysToAsk(config, window, false, now, 2 * kHour),
              (std::vector<std::string>{"2024-05-20", "2024-05-21"}));
}

}  // namespace
}  // namespace tuvek::testing
