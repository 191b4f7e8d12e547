/*
 * Tests the Xero connector through whole runs against a scripted server and a fake browser, and
 * its choice of days on its own. A run needs a token and a tenant before it can ask for invoices;
 * they come from a stored record, or from a sign-in or refresh followed by a call to /connections.
 * It then reads its days in order, each from page 1, and asks for a further page after a full one.
 * The tests script replies and credentials first, then start, wait for the runs and compare
 * requests, queue, logs and saved state.
 */
#include "integration/connectors/xero/main.h"

#include "accounting/accountingConnectorFixture.h"
#include "store/store.h"

#include <gtest/gtest.h>

namespace tuvek {
namespace {

using namespace Qt::StringLiterals;
using testing::localTime;
using testing::ScriptedReply;

// The digit tells the tokens apart in the checks: XA1 comes from a sign-in, XA0 from the stored
// record and XA2 from a refresh.
constexpr const char* kTokens =
    R"({"access_token":"XA1","token_type":"Bearer","expires_in":1800,"refresh_token":"XR1","id_token":"XI1","scope":"openid email"})";
// The reply is a bare array. The run takes tenantId from its entry, not id, and sends it as the
// xero-tenant-id header.
constexpr const char* kConnections =
    R"([{"id":"c1","authEventId":"e1","tenantId":"tenant-1","tenantType":"ORGANISATION","tenantName":"Demo",
         "createdDateUtc":"2019-07-09T23:40:30.1833130","updatedDateUtc":"2020-05-15T01:35:13.8491980"}])";

QByteArray invoicesReply(int count, const QByteArray& prefix = "INV-") {
    QByteArray items;
    for (int i = 0; i < count; ++i) {
        if (i) items += ',';
        items += R"({"InvoiceNumber":")" + prefix + QByteArray::number(i) +
                 R"(","Total":10.0,"Date":"/Date(1716192000000+0000)/","LineItems":[{"UnitAmount":10.0,"Quantity":1.0,"Item":{"ItemID":"i"}}]})";
    }
    return R"({"Invoices":[)" + items + "]}";
}

// A Xero start runs at once, where a Sage start waits for the first tick, so these tests call
// waitForRuns() before they check anything.
class XeroConnectorTest : public testing::AccountingConnectorTest {
protected:
    static constexpr const char* kInvoicesPath = "/api.xro/2.0/Invoices";

    // Key and secret go out as client_id and client_secret when a token is refreshed.
    ThirdPartyConfig xeroForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::xero);
        f.integrationKey = "x-client";
        f.integrationSecret = "x-secret";
        f.defaultIntegrationRevenueCode = "REV-X";
        return f;
    }

    // Puts a record in place before the start, so that no browser sign-in is needed. The
    // expiration decides the path: if it lies after the clock's time, the token is used as it is;
    // if before, the run refreshes it first. The token endpoint is part of the record and has to
    // point at the fake server, or a refresh would go elsewhere.
    void storeCredentials(store::DateTime expiration, std::optional<std::string> tenant) {
        auto record = std::make_shared<XeroCredentials>();
        record->credData.accessToken = "XA0";
        record->credData.refreshToken = "XR0";
        record->credData.tenantId = std::move(tenant);
        record->credData.tokenEndpoint = server.baseUrl().toStdString() + "/connect/token";
        record->credData.expiration = expiration;
        store->openBox("XeroCredentials").put("XeroCredentials", store::Value(std::move(record)));
    }

    std::shared_ptr<XeroCredentials> storedRecord() const {
        return store->box("XeroCredentials").getRecord<XeroCredentials>("XeroCredentials");
    }
};

TEST_F(XeroConnectorTest, TheStartRunSignsInFindsTheTenantAndQueuesTheDaysInvoices) {
    // The three replies are needed in this order: /connections is asked with the new token, and
    // the invoices with the tenant found there.
    server.enqueue("POST", "/connect/token", ScriptedReply::json(200, kTokens));
    server.enqueue("GET", "/connections", ScriptedReply::json(200, kConnections));
    server.enqueue("GET", kInvoicesPath, ScriptedReply::json(200, invoicesReply(2)));
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();

    ASSERT_EQ(launcher->opened.size(), 1);
    // Decoded in full, because the scopes travel as one query value with blanks between them.
    EXPECT_EQ(QUrlQuery(launcher->opened.front()).queryItemValue(u"scope"_s, QUrl::FullyDecoded),
              u"offline_access accounting.transactions openid profile email accounting.contacts accounting.settings"_s);
    const auto connections = server.requestsTo("/connections");
    ASSERT_EQ(connections.size(), 1);
    EXPECT_EQ(connections[0].header("Authorization"), "Bearer XA1");
    const auto invoices = server.requestsTo(kInvoicesPath);
    ASSERT_EQ(invoices.size(), 1);
    // Started at 10:07:42: the day of 11:07.
    EXPECT_EQ(invoices[0].target, "/api.xro/2.0/Invoices?page=1&where=Date=DateTime(2024,%2005,%2020)&order=InvoiceID");
    EXPECT_EQ(invoices[0].header("xero-tenant-id"), "tenant-1");
    EXPECT_EQ(invoices[0].header("Authorization"), "Bearer XA1");
    EXPECT_EQ(invoices[0].header("Accept"), "application/json");
    EXPECT_EQ(queued().size(), 2u);
    EXPECT_EQ(queued()[0]->items.at(0).revenueCode, "REV-X");

    const auto record = storedRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->credData.accessToken, "XA1");
    EXPECT_EQ(record->credData.tenantId, "tenant-1");
    EXPECT_EQ(record->credData.isExpired, false);
    const auto rows = requestRows();
    ASSERT_EQ(rows.size(), 2u) << "the connections row and the invoices row";
    // With a start position of 0, rfind can match at the very front only, so this checks a prefix.
    EXPECT_EQ(rows[0]->title->rfind("XERO Connections API \n", 0), 0u) << *rows[0]->title;
    EXPECT_EQ(rows[0]->statusCode, "200");
    // The header is logged by name with its value left out, so the bearer token does not end up in
    // the row.
    EXPECT_EQ(rows[0]->headers, "{Authorization: }");
    EXPECT_NE(rows[0]->responseBody->find("tenant-1"), std::string::npos);
    EXPECT_TRUE(periodic->isActive());
}

TEST_F(XeroConnectorTest, AFailedStartSignInIsLoggedAndStopsTheSchedule) {
    launcher->answer = [](const QUrlQuery& q) -> QString {
        // Sends back the state the browser was opened with. OAuth ties a reply to its request by
        // that value, so the error counts as the answer to this sign-in.
        return u"error=access_denied&state="_s + q.queryItemValue(u"state"_s);
    };
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    const auto errors = errorEntries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("XERO OAUTH::"), std::string::npos);
    EXPECT_NE(errors[0].find("access_denied"), std::string::npos);
    EXPECT_FALSE(periodic->isActive());
    // A sign-in that fails goes to the error log and not to the failed fetches.
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(XeroConnectorTest, AListenerPortInUseAtTheStartStopsTheSchedule) {
    // Port 0 makes the system pick a free port, which this server then occupies. The setting must
    // name it before the start, because the sign-in begins there.
    QTcpServer ours;
    ASSERT_TRUE(ours.listen(QHostAddress::LocalHost, 0));
    services->settings.xeroRedirectPort = std::to_string(ours.serverPort());
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_FALSE(periodic->isActive());
    // No browser is opened when the listener fails, since nothing could receive its redirect.
    EXPECT_TRUE(launcher->opened.isEmpty());
    EXPECT_TRUE(ours.isListening()) << "our own listener is never ended";
    const auto errors = errorEntries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Failed to create server socket"), std::string::npos);
}

// Each run works out its own days: from the window's start (no success yet)
// up to today, so a run past midnight asks for the new day too; a day whose
// sales may still come is asked again beside it.
TEST_F(XeroConnectorTest, AnEmptyStoredTenantIsLookedUpAgainAndEachRunAsksForItsOwnDays) {
    clock.set("2024-05-20T22:57:10");  // the start's day: 23:57, the 20th
    // Three days ahead, at 86'400'000'000 microseconds a day. The clock moves on within this test,
    // and a refresh would bring a second tenant look-up into the counts.
    storeCredentials(store::DateTime{clock.t.micros + 86'400'000'000LL * 3, false}, std::string());
    server.enqueue("GET", "/connections", ScriptedReply::json(200, kConnections));
    server.enqueue("GET", kInvoicesPath, ScriptedReply::json(200, R"({"Invoices":[]})"));
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_TRUE(launcher->opened.isEmpty());
    EXPECT_EQ(server.requestsTo("/connections").size(), 1);
    EXPECT_EQ(server.requestsTo(kInvoicesPath).at(0).header("xero-tenant-id"), "tenant-1");
    EXPECT_EQ(storedRecord()->credData.tenantId, "tenant-1");

    // Tick 1 at 23:02: its window starts at 22:57 (the 20th) and today is the
    // 21st by then. Tick 2 too asks the 20th: it is not over here before
    // midnight, and stays open two hours more. The tenant is known now.
    clock.set("2024-05-20T23:02:42");
    tick();
    clock.set("2024-05-20T23:07:42");
    tick();
    // One request from the start and two from each tick make five. The day is that of one hour
    // later: 22:57 reads as 23:57 on the 20th, but 23:02 as 00:02 on the 21st.
    const auto asked = server.requestsTo(kInvoicesPath);
    ASSERT_EQ(asked.size(), 5);
    const QByteArray day20 = "/api.xro/2.0/Invoices?page=1&where=Date=DateTime(2024,%2005,%2020)&order=InvoiceID";
    const QByteArray day21 = "/api.xro/2.0/Invoices?page=1&where=Date=DateTime(2024,%2005,%2021)&order=InvoiceID";
    EXPECT_EQ(asked[0].target, day20);
    EXPECT_EQ(asked[1].target, day20);
    EXPECT_EQ(asked[2].target, day21);
    EXPECT_EQ(asked[3].target, day20);
    EXPECT_EQ(asked[4].target, day21);
    EXPECT_EQ(server.requestsTo("/connections").size(), 1);
}

// A cursor left on page 2 of an earlier day by an older run must not hide the
// first page of a later day: every day is read from page 1, from the last
// success's day up to today, and the cursor goes back to 1.
TEST_F(XeroConnectorTest, ADayChangeReadsTheNewDayFromPageOne) {
    clock.set("2024-05-19T20:00:42");
    storeCredentials(store::DateTime{clock.t.micros + 86'400'000'000LL * 3, false}, std::string("tenant-0"));
    // Only page 1 has invoices, so a run that began at the stored page 2 would queue nothing. The
    // & after page=1 keeps page=10 and the like from matching.
    server.handle("GET", kInvoicesPath, [](const testing::RecordedRequest& r) {
        if (!r.target.startsWith("/api.xro/2.0/Invoices?page=1&")) return ScriptedReply::json(200, invoicesReply(0));
        if (r.target.contains("DateTime(2024,%2005,%2019)")) return ScriptedReply::json(200, invoicesReply(1, "D19-"));
        return ScriptedReply::json(200, invoicesReply(1, "D20-"));
    });
    // A saved form starts on page 1: the cursor an older run left is stored after it.
    services->configs.savePage(configure(xeroForm()), 2);
    ASSERT_EQ(storedConfig()->page, 2);
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"D19-0"});
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
    EXPECT_EQ(storedConfig()->page, 1);

    clock.set("2024-05-20T10:12:42");
    tick();
    // The second run asks for the 19th again and is served D19-0 once more, yet it stands in the
    // queue once: an invoice already queued is not added a second time.
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"D19-0", "D20-0"}));
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
    const auto asked = server.requestsTo(kInvoicesPath);
    // One request from the start and two from the tick, which begins again at the 19th because the
    // last success lies on that day.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked[1].target.endsWith("?page=1&where=Date=DateTime(2024,%2005,%2019)&order=InvoiceID")) << asked[1].target.toStdString();
    EXPECT_TRUE(asked[2].target.endsWith("?page=1&where=Date=DateTime(2024,%2005,%2020)&order=InvoiceID")) << asked[2].target.toStdString();
}

TEST_F(XeroConnectorTest, AnExpiredTokenIsRefreshedWithTheNewTenantStored) {
    // One microsecond in the past is enough for the token to count as expired.
    storeCredentials(store::DateTime{clock.t.micros - 1, false}, std::string("old-tenant"));
    server.enqueue("POST", "/connect/token",
                   ScriptedReply::json(200, R"({"access_token":"XA2","expires_in":1800,"token_type":"Bearer","refresh_token":"XR2","scope":"a b"})"));
    // A refresh is followed by a new tenant look-up even though the record names a tenant, so
    // tenant-1 takes the place of old-tenant.
    server.enqueue("GET", "/connections", ScriptedReply::json(200, kConnections));
    server.enqueue("GET", kInvoicesPath, ScriptedReply::json(200, invoicesReply(100)));
    server.enqueue("GET", kInvoicesPath, ScriptedReply::json(200, invoicesReply(1, "NEXT-")));
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    const auto refresh = server.requestsTo("/connect/token");
    ASSERT_EQ(refresh.size(), 1);
    EXPECT_EQ(refresh[0].header("grant_type"), "refresh_token");
    EXPECT_EQ(refresh[0].body, "grant_type=refresh_token&refresh_token=XR0&client_id=x-client&client_secret=x-secret");
    EXPECT_EQ(server.requestsTo("/connections").at(0).header("Authorization"), "Bearer XA2");
    EXPECT_EQ(server.requestsTo(kInvoicesPath).at(0).header("xero-tenant-id"), "tenant-1");
    const auto record = storedRecord();
    EXPECT_EQ(record->credData.accessToken, "XA2");
    // The refresh was made with XR0 and its reply brought XR2. The new one has to be stored, as a
    // provider may refuse a refresh token that was already used.
    EXPECT_EQ(record->credData.refreshToken, "XR2");
    EXPECT_EQ(record->credData.tenantId, "tenant-1");
    // The scope text is kept as one entry and not split at the blank.
    EXPECT_EQ(record->credData.scopes, (std::vector<std::string>{"a b"}));
    // The reply gives a span of 1800 seconds and the record keeps a moment: the clock's time plus
    // 1'800'000'000 microseconds.
    EXPECT_EQ(record->credData.expiration->micros, clock.t.micros + 1'800'000'000);
    EXPECT_FALSE(record->credData.isExpired);
    // A full page: the same run asks for the next one, with the new token.
    const auto pages = server.requestsTo(kInvoicesPath);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[1].target.startsWith("/api.xro/2.0/Invoices?page=2&")) << pages[1].target.toStdString();
    EXPECT_EQ(pages[1].header("Authorization"), "Bearer XA2");
    EXPECT_EQ(queued().size(), 101u);
    // The run read up to page 2, but the cursor it leaves behind is 1 again, since a later run
    // must not skip a first page.
    EXPECT_EQ(storedConfig()->page, 1);
}

TEST_F(XeroConnectorTest, AFailedRefreshStoresTheOldRecordAndFetchesNothing) {
    storeCredentials(store::DateTime{clock.t.micros - 1, false}, std::string("tenant-0"));
    // The refused reply carries a marked token, so the loop below can tell whether the body was
    // copied into an error entry.
    server.enqueue("POST", "/connect/token", ScriptedReply::json(400, R"({"error":"invalid_grant","access_token":"LEAK"})"));
    server.enqueue("GET", "/connections", ScriptedReply::json(401, R"({"Title":"Unauthorized"})"));
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_TRUE(server.requestsTo(kInvoicesPath).isEmpty());
    EXPECT_EQ(storedRecord()->credData.accessToken, "XA0");
    // The old tokens stay in the record, which is now marked as expired.
    EXPECT_EQ(storedRecord()->credData.isExpired, true);
    bool refreshLogged = false;
    for (const auto& e : errorEntries()) {
        EXPECT_EQ(e.find("LEAK"), std::string::npos) << e;
        refreshLogged = refreshLogged || e.find("Xero RefreshToken() error::") != std::string::npos;
    }
    EXPECT_TRUE(refreshLogged);
    // The schedule goes on, so a later run can try again. A failed browser sign-in at the start
    // stops it instead.
    EXPECT_TRUE(periodic->isActive());
}

// An invoice that does not match its model is left out with its entry; the
// others are queued, the schedule goes on, and the page it filled still counts
// as full, so the run asks for the next page.
TEST_F(XeroConnectorTest, AnUnreadableInvoiceIsLeftOutAndStillFillsThePage) {
    storeCredentials(store::DateTime{clock.t.micros + 60'000'000, false}, std::string("tenant-0"));
    QByteArray page = invoicesReply(100);
    // The closing quote in the search text limits the change to INV-5 and leaves INV-50 to INV-59
    // alone. Without a decimal point, 215 is an integer and fails the type of Total.
    page.replace(R"({"InvoiceNumber":"INV-5","Total":10.0,)", R"({"InvoiceNumber":"INV-5","Total":215,)");
    server.enqueue("GET", kInvoicesPath, ScriptedReply::json(200, page));
    server.enqueue("GET", kInvoicesPath, ScriptedReply::json(200, invoicesReply(0)));
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_EQ(queued().size(), 99u);
    // Whether a page is full is judged by the 100 invoices received. Judged by the 99 that could
    // be read, the run would end after page 1 and miss what follows.
    EXPECT_EQ(server.requestsTo(kInvoicesPath).size(), 2);
    EXPECT_TRUE(periodic->isActive());
    const auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    // INV-5 is the sixth invoice, as the numbers start at 0: record 6 counted from 1, Invoices[5]
    // counted from 0.
    EXPECT_NE(saved->failedFetches[0].find("xero: record 6 of 100 was left out: Wrong type for \"Invoices[5].Total\""),
              std::string::npos)
        << saved->failedFetches[0];
    EXPECT_EQ(saved->page, 1);
}

// Covers two steps: dayText() names the day of the time one hour later, so 23:30 on the 6th reads
// as the 7th, and daysToAsk() lists the days from a chosen start up to the day of now.
TEST(XeroDayTest, TheDaysOfARun) {
    // In microseconds. A day stays open for this long after its midnight: the 5th until 02:00 on
    // the 6th, so a last success at 00:01 on the 6th still asks for the 5th. One at 12:00 on the
    // 4th is past that point, and the 3rd is left out.
    constexpr std::int64_t kTwoHours = 7'200'000'000;  // the app's margin
    EXPECT_EQ(xero::dayText(localTime("2024-05-06T23:30:00")), "2024, 05, 07");
    EXPECT_EQ(xero::dayText(localTime("2024-05-06T10:07:00")), "2024, 05, 06");
    const ScheduleWindow window{localTime("2024-05-06T10:05:00"), localTime("2024-05-06T10:10:00")};
    // The rows show which start wins: a kept day, then the last success, then the custom date,
    // then the window's start. A custom date keeps its own day even at 23:30, without the added
    // hour. A start after today still gives that one day and not an empty list. February 2024 has
    // 29 days, so a kept 2024-02-29 is valid, while 2024-02-30 gives way to the last success.
    const struct {
        const char* name;
        std::optional<store::DateTime> lastSuccess;
        std::optional<store::DateTime> customDate;
        store::DateTime now;
        std::vector<std::string> days;
        // The default lets the rows that keep no day leave this field out.
        std::optional<std::string> resumeDay = std::nullopt;
    } rows[] = {
        {"the window's start up to now", std::nullopt, std::nullopt, localTime("2024-05-06T10:10:42"),
         {"2024, 05, 06"}},
        {"now past 23:00 is the next day", std::nullopt, std::nullopt, localTime("2024-05-06T23:10:42"),
         {"2024, 05, 06", "2024, 05, 07"}},
        {"the last success wins over the custom date", localTime("2024-05-04T12:00:00"),
         localTime("2023-12-31T08:00:00"), localTime("2024-05-06T10:10:42"),
         {"2024, 05, 04", "2024, 05, 05", "2024, 05, 06"}},
        {"a last success at 23:30, its day still open then", localTime("2024-05-05T23:30:00"), std::nullopt,
         localTime("2024-05-06T10:10:42"), {"2024, 05, 05", "2024, 05, 06"}},
        {"a last success at 00:01, the day before still open then", localTime("2024-05-06T00:01:00"), std::nullopt,
         localTime("2024-05-06T10:10:42"), {"2024, 05, 05", "2024, 05, 06"}},
        {"a custom date without a success, its own day", std::nullopt, localTime("2024-05-04T23:30:00"),
         localTime("2024-05-06T10:10:42"), {"2024, 05, 04", "2024, 05, 05", "2024, 05, 06"}},
        {"a custom date after today", std::nullopt, localTime("2024-06-01T08:00:00"),
         localTime("2024-05-06T10:10:42"), {"2024, 06, 01"}},
        {"across a month's end", localTime("2024-04-29T12:00:00"), std::nullopt, localTime("2024-05-01T10:10:42"),
         {"2024, 04, 29", "2024, 04, 30", "2024, 05, 01"}},
        {"the day a run kept wins over the last success", localTime("2024-02-27T12:00:00"), std::nullopt,
         localTime("2024-03-01T10:10:42"), {"2024, 02, 29", "2024, 03, 01"}, "2024-02-29"},
        {"a kept day that is no day is passed over", localTime("2024-05-05T12:00:00"), std::nullopt,
         localTime("2024-05-06T10:10:42"), {"2024, 05, 05", "2024, 05, 06"}, "2024-02-30"},
    };
    for (const auto& row : rows) {
        // A new config for each row, so that no date of the row before carries over.
        ThirdPartyConfig config;
        config.lastSuccessfulFetch = row.lastSuccess;
        config.customDate = row.customDate;
        config.resumeDay = row.resumeDay;
        EXPECT_EQ(xero::daysToAsk(config, window, row.now, kTwoHours), row.days) << row.name;
    }
}

}  // namespace
}  // namespace tuvek
