/*
 * Runs the QuickBooks connector from its stored configuration to the queued invoices, with a fake
 * browser, a scripted server and timers the tests fire by hand. A tick starts a run, which gets an
 * access token from the store, a refresh or a browser sign-in, asks for the invoices of a time
 * window and queues them. What a run leaves in the store, such as tokens, the last successful
 * fetch, failed fetches and errors, shapes the next one, so tests with several runs depend on
 * their order. Redirects come in through a one-shot listener or, when the local intake holds the
 * port, through a relay shared with it.
 */
#include "integration/connectors/quickBookOnline/main.h"

#include "accounting/accountingConnectorFixture.h"
#include "api_server/apiServerProvider.h"
#include "integration/engine/oauth/redirectRelay.h"
#include "store/store.h"
#include "support/qt/eventually.h"
#include "support/qt/manualTimer.h"

#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tuvek {

using testing::eventually;
namespace {

using namespace Qt::StringLiterals;
using testing::localTime;
using testing::FakeLauncher;
using testing::ScriptedReply;

// The lifetime of 3600 seconds is stored as an expiration 3590 seconds ahead, ten seconds early.
constexpr const char* kTokens =
    R"({"access_token":"A1","token_type":"bearer","expires_in":3600,"refresh_token":"R1","x_refresh_token_expires_in":8726400})";

// Two invoices of different shape: 1001 has a customer, one line (2 at 25.0 makes the total of
// 50.0) and a creation time with an offset, while 1002 has no customer, no lines, empty tax
// details and a time without an offset.
constexpr const char* kReply = R"({"QueryResponse": {"Invoice": [
  {"DocNumber": "1001", "CustomField": [], "LinkedTxn": [], "TotalAmt": 50.0,
   "MetaData": {"CreateTime": "2024-05-20T09:00:00+01:00"}, "CustomerRef": {"value": "1", "name": "Amy"},
   "TxnTaxDetail": {"TaxLine": []},
   "Line": [{"Id": "1", "LinkedTxn": [], "SalesItemLineDetail": {"UnitPrice": 25.0, "Qty": 2, "TaxCodeRef": {"value": "NON"}}}]},
  {"DocNumber": "1002", "CustomField": [], "LinkedTxn": [], "TotalAmt": 10.0,
   "MetaData": {"CreateTime": "2024-05-20T09:30:00"}, "TxnTaxDetail": {}, "Line": []}
]}, "time": "2024-05-20T02:10:00.000-07:00"})";

// Adds to the accounting fixture a QuickBooks configuration, direct access to the stored token
// record, and an intake wired to the sign-ins.
class QuickBookConnectorTest : public testing::AccountingConnectorTest {
protected:
    ThirdPartyConfig qbForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::quickBookOnline);
        f.integrationKey = "qb-client";
        f.integrationSecret = "qb-secret";
        // The space and the slash are there on purpose: unless they are encoded, the ID would
        // break the query's path.
        f.integrationCompanyId = "9130 35/7";
        f.defaultIntegrationRevenueCode = "REV-9";
        return f;
    }

    // Puts a token record in the store as if an earlier sign-in had left it. The expiration chosen
    // by the test decides whether the run uses A0 directly or has to refresh with R0.
    void storeCredentials(store::DateTime expiration, std::optional<std::string> refresh = "R0") {
        auto record = std::make_shared<QuickBookCredentials>();
        record->credentials.accessToken = "A0";
        record->credentials.refreshToken = std::move(refresh);
        // A refresh goes to the endpoint kept in the record, so it has to point at the scripted
        // server.
        record->credentials.tokenEndpoint = server.baseUrl().toStdString() + "/oauth2/v1/tokens/bearer";
        record->credentials.scopes = std::vector<std::string>{"com.intuit.quickbooks.accounting"};
        record->credentials.expiration = expiration;
        store->openBox("QuickBookCred").put("QuickBook", store::Value(std::move(record)));
    }

    // Reads the same box and key that storeCredentials writes, so a test sees what a run has
    // replaced.
    std::shared_ptr<QuickBookCredentials> storedRecord() const {
        return store->box("QuickBookCred").getRecord<QuickBookCredentials>("QuickBook");
    }

    // The local intake on the sign-in's port, taking the sign-ins' redirects.
    std::unique_ptr<ApiServerProvider> startIntake(RedirectRelay& redirects) {
        // Both sides need the same relay: the sign-ins wait on it and the intake delivers to it.
        // Callers declare the relay before the intake, so that it is destroyed after it.
        services->signIns.setRelay(&redirects);
        ApiServerProvider::Options options;
        // The intake takes the very port a sign-in would listen on, which forces the redirect
        // through the relay.
        options.restPort = quickBookPort;
        options.grpcPort = 0;
        options.console = [](std::string_view) {};
        options.redirects = &redirects;
        auto intake = std::make_unique<ApiServerProvider>(*store, *queue, options);
        intake->startServer();
        return intake;
    }

    // The company ID "9130 35/7" as a single path segment, with the space as %20 and the slash as
    // %2F.
    static constexpr const char* kQueryPath = "/v3/company/9130%2035%2F7/query";
};

// The full path of a first run with nothing stored: browser sign-in, token exchange, query, queue
// and saved state.
TEST_F(QuickBookConnectorTest, SignsInThroughTheListenerAndQueuesTheWindowsInvoices) {
    // The redirect_uri sent to the provider is a page on its own server, so the fake browser has
    // to be pointed at the local listener explicitly.
    launcher->listenerOverride = QUrl(u"http://127.0.0.1:%1/"_s.arg(quickBookPort));
    server.enqueue("POST", "/oauth2/v1/tokens/bearer", ScriptedReply::json(200, kTokens));
    server.enqueue("POST", kQueryPath, ScriptedReply::json(200, kReply));
    configure(qbForm());
    ASSERT_TRUE(startFromStore());
    EXPECT_TRUE(server.requests.isEmpty()) << "no run at start";
    tick();

    ASSERT_EQ(launcher->opened.size(), 1);
    const QUrlQuery authorization(launcher->opened.front());
    EXPECT_EQ(launcher->opened.front().path(), u"/connect/oauth2"_s);
    EXPECT_EQ(authorization.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded),
              server.baseUrl() + u"/v2/OAuth2Playground/RedirectUrl"_s);
    EXPECT_EQ(authorization.queryItemValue(u"scope"_s), u"com.intuit.quickbooks.accounting"_s);

    const auto query = server.requestsTo(kQueryPath);
    ASSERT_EQ(query.size(), 1);
    // requestsTo matches on the path alone; the target also holds the query string.
    EXPECT_EQ(query[0].target, QByteArray(kQueryPath) + "?minorversion=63");
    EXPECT_EQ(query[0].header("Content-Type"), "application/text");
    EXPECT_EQ(query[0].header("Accept"), "application/json");
    EXPECT_EQ(query[0].header("UserAgent"), "QBOV3-OAuth2-Postman-Collection");
    EXPECT_EQ(query[0].header("Authorization"), "Bearer A1");
    // The tick of 10:12:42 sees the window 10:07 to 10:12, 12 h 30 min earlier.
    EXPECT_EQ(query[0].body,
              "SELECT * FROM Invoice WHERE MetaData.CreateTime >= '2024-05-19T19:37:00.000' AND "
              "MetaData.CreateTime <= '2024-05-19T21:42:00.000'");

    const auto invoices = queued();
    ASSERT_EQ(invoices.size(), 2u);
    EXPECT_EQ(invoices[0]->invoiceNumber, "1001");
    // The line in the reply names no revenue code, so the configured default is used.
    EXPECT_EQ(invoices[0]->items.at(0).revenueCode, "REV-9");
    // A run that queued invoices records the time of the run, not the end of its window.
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.t);

    const auto record = storedRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->credentials.accessToken, "A1");
    EXPECT_EQ(record->credentials.refreshToken, "R1");
    // 3600 seconds from the reply less ten seconds gives 3590, here in microseconds.
    EXPECT_EQ(record->credentials.expiration->micros, clock.t.micros + 3'590'000'000);
    EXPECT_TRUE(periodic->isActive());
}

// With the local intake on the sign-in's port, the intake takes the redirect
// and hands it to the sign-in, checked as the one-shot listener's would be.
TEST_F(QuickBookConnectorTest, SignsInThroughTheIntakesPortWhileTheIntakeRuns) {
    // Declared before the intake, which holds a pointer to it, and therefore destroyed after it.
    RedirectRelay redirects;
    const auto running = startIntake(redirects);
    ApiServerProvider& intake = *running;
    ASSERT_TRUE(intake.restService().isListening());
    const QUrl redirect(u"http://127.0.0.1:%1/oauth2redirect"_s.arg(quickBookPort));

    // No sign-in waits: the path is no route.
    HttpRequest stray;
    stray.url = QUrl(redirect.toString() + u"?code=C&state=S"_s);
    // The relay has no waiting sign-in to give this redirect to, so the intake answers as for an
    // unknown path.
    EXPECT_EQ(testing::run(http.send(stray)).status, 404);

    struct Case {
        const char* name;
        FakeLauncher::Answer answer;
        const char* error;  // nullptr: signed in
    };
    // The refused redirect comes first, so the second case also shows that a failed sign-in does
    // not block the next one.
    const Case cases[] = {
        {"another state", [](const QUrlQuery&) { return u"code=C-123&state=not-this-one"_s; },
         "The redirect's state does not match the state of this sign-in."},
        {"the sign-in's own", &FakeLauncher::codeAndState, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launcher->listenerOverride = redirect;
        launcher->answer = c.answer;
        launcher->pageShown.clear();
        // The refused case ends before the token request and leaves both replies unused; the next
        // case queues identical ones, so the leftovers make no difference.
        server.enqueue("POST", "/oauth2/v1/tokens/bearer", ScriptedReply::json(200, kTokens));
        server.enqueue("POST", kQueryPath, ScriptedReply::json(200, kReply));
        // Needed in each case, because the refused sign-in stops the schedule.
        configure(qbForm());
        ASSERT_TRUE(startFromStore());
        tick();
        ASSERT_TRUE(eventually([&] { return !launcher->pageShown.isEmpty(); }));
        EXPECT_EQ(launcher->pageShown, "Authenticated! You can close this tab.\n");
        // Unlike the one-shot listener, the intake goes on serving after it has taken a redirect.
        EXPECT_TRUE(intake.restService().isListening());
        const auto errors = errorEntries();
        if (c.error) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("QUICKBOOK OAUTH::"), std::string::npos);
            EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
            EXPECT_TRUE(queued().empty());
            EXPECT_FALSE(periodic->isActive());
            // The next case expects an empty error log, so this case's entry is removed.
            store->box("errors").clear();
            continue;
        }
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"1001", "1002"}));
        const auto record = storedRecord();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->credentials.accessToken, "A1");
        EXPECT_TRUE(periodic->isActive());
    }
    intake.stopServer();
}

// The provider chooses where the browser comes back: while a sign-in waits,
// a GET for a path the intake has no route for, with an authorization
// response in its query, is that sign-in's redirect; any other request is
// answered as without a sign-in.
TEST_F(QuickBookConnectorTest, SignsInThroughTheIntakeOnThePathTheBrowserComesBackOn) {
    RedirectRelay redirects;
    const auto running = startIntake(redirects);
    ApiServerProvider& intake = *running;
    ASSERT_TRUE(intake.restService().isListening());
    // Sends a request straight to the intake and returns its answer, so that the test can take the
    // browser's part with any method and path.
    auto send = [&](const QByteArray& method, const QString& target) {
        HttpRequest request;
        request.method = method;
        // The target is filled in by the last arg call, so percent escapes in it, such as %2F, are
        // not mistaken for place markers.
        request.url = QUrl(u"http://127.0.0.1:%1%2"_s.arg(quickBookPort).arg(target), QUrl::TolerantMode);
        return testing::run(http.send(request));
    };
    struct Other {
        const char* method;
        const char* target;
    };
    EXPECT_EQ(send("GET", u"/?code=C-123&state=S"_s).status, 404) << "no sign-in waits";
    // Each of these misses at least one condition for being a redirect, as noted beside it: the
    // method, the unknown path, or a code or error in the query.
    const Other others[] = {
        {"GET", "/favicon.ico"},           // no authorization response
        {"GET", "/?state=S&scope=x"},      // no code, no error
        {"POST", "/?code=C-123&state=S"},  // not a GET
        {"GET", "/api/v1/ping?code=C-123"},  // a path the intake serves
        {"GET", "/api/v1/create/invoice?code=C-123"},
    };
    // The answers given while no sign-in waits are the reference for the same requests sent during
    // the wait.
    std::vector<std::pair<int, QByteArray>> before;
    for (const Other& o : others) {
        const HttpResponse r = send(o.method, QString::fromUtf8(o.target));
        before.emplace_back(r.status, r.body);
    }

    launcher->follow = false;  // the test plays the browser
    server.enqueue("POST", "/oauth2/v1/tokens/bearer", ScriptedReply::json(200, kTokens));
    server.enqueue("POST", kQueryPath, ScriptedReply::json(200, kReply));
    configure(qbForm());
    ASSERT_TRUE(startFromStore());
    // The run is merely started here; waitForRuns comes after the redirect below, because the run
    // cannot end before it.
    ASSERT_TRUE(periodic->fire());
    ASSERT_TRUE(eventually([&] { return launcher->opened.size() == 1; }));
    // The state is made afresh for the sign-in, so the test has to read it from the opened URL, as
    // a provider would.
    const QString state = QUrlQuery(launcher->opened.front()).queryItemValue(u"state"_s, QUrl::FullyDecoded);

    // Status and body must both equal the earlier answers, so a waiting sign-in changes nothing
    // for other callers of the intake.
    for (std::size_t i = 0; i < std::size(others); ++i) {
        SCOPED_TRACE(std::string(others[i].method) + " " + others[i].target);
        const HttpResponse r = send(others[i].method, QString::fromUtf8(others[i].target));
        EXPECT_EQ(r.status, before[i].first);
        EXPECT_EQ(r.body, before[i].second);
    }
    // Had one of those requests been taken as the redirect, the sign-in would have ended or asked
    // for tokens.
    EXPECT_TRUE(server.requests.isEmpty()) << "the sign-in still waits";

    // The path is the bare root, not /oauth2redirect, and the additional realmId does no harm. The
    // state is percent-encoded so that it comes back unchanged whatever characters it holds.
    const HttpResponse redirect =
        send("GET", u"/?state=%1&code=C-123&realmId=9130"_s.arg(QString::fromLatin1(QUrl::toPercentEncoding(state))));
    EXPECT_EQ(redirect.status, 200);
    EXPECT_EQ(redirect.body, "Authenticated! You can close this tab.\n");
    waitForRuns();
    const auto token = server.requestsTo("/oauth2/v1/tokens/bearer");
    ASSERT_EQ(token.size(), 1);
    EXPECT_TRUE(token[0].body.contains("code=C-123"));
    EXPECT_TRUE(errorEntries().empty());
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"1001", "1002"}));
    const auto record = storedRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->credentials.accessToken, "A1");
    intake.stopServer();
}

// The sign-in's limit passes when the test says so: the second tick surely
// comes while the first sign-in waits.
TEST_F(QuickBookConnectorTest, ATickWhileASignInWaitsOpensNoSecondBrowserTab) {
    launcher->follow = false;  // the user has not finished in the browser
    testing::ManualPeriodicTimer* signInLimit = nullptr;  // owned by the waiting sign-in
    // Replaces the sign-in's limit timer with one fired by hand and keeps a plain pointer to it.
    // The sign-in owns the timer, so the pointer is used only while that sign-in waits.
    services->signIns.limitTimer = [&signInLimit] {
        auto timer = std::make_unique<testing::ManualPeriodicTimer>();
        signInLimit = timer.get();
        return timer;
    };
    configure(qbForm());
    ASSERT_TRUE(startFromStore());
    ASSERT_TRUE(periodic->fire());
    // The tab and the limit timer must both be there before the second tick, or that tick might
    // come before the first sign-in is really waiting.
    ASSERT_TRUE(eventually([&] { return launcher->opened.size() == 1 && signInLimit && signInLimit->isActive(); }));
    ASSERT_EQ(services->runs.running(), 1);
    ASSERT_TRUE(periodic->fire());
    // The second run was launched within the tick; once only the first is
    // left, it has ended, skipped.
    ASSERT_TRUE(eventually([&] { return services->runs.running() == 1; }));
    EXPECT_TRUE(services->signIns.isPending("quickBookOnline"));
    EXPECT_TRUE(errorEntries().empty()) << "a skipped run is no failure";
    EXPECT_TRUE(periodic->isActive()) << "a skipped run stops nothing";
    // Checked before firing, since the pointer is of use only if the first sign-in still holds its
    // timer.
    ASSERT_TRUE(signInLimit->isActive());
    ASSERT_TRUE(signInLimit->fire());  // the limit passes
    waitForRuns();
    EXPECT_EQ(launcher->opened.size(), 1);
    const auto errors = errorEntries();
    ASSERT_EQ(errors.size(), 1u) << "only the sign-in that gave up";
    EXPECT_NE(errors[0].find("QUICKBOOK OAUTH::"), std::string::npos);
    EXPECT_NE(errors[0].find("not completed"), std::string::npos);
    EXPECT_FALSE(periodic->isActive());
    // Giving up a sign-in goes to the error log and stops the schedule, but does not count as a
    // failed fetch, because no query was made.
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(QuickBookConnectorTest, StoredTokensSkipTheSignIn) {
    // Sixty seconds ahead of the clock, so A0 is still valid and neither a refresh nor a browser
    // is needed.
    storeCredentials(store::DateTime{clock.t.micros + 60'000'000, false});
    // An empty QueryResponse is a valid answer without invoices: it counts neither as a successful
    // fetch nor as a failed one.
    server.enqueue("POST", kQueryPath, ScriptedReply::json(200, R"({"QueryResponse": {}})"));
    configure(qbForm());
    ASSERT_TRUE(startFromStore());
    tick();
    EXPECT_TRUE(launcher->opened.isEmpty());
    ASSERT_EQ(server.requestsTo(kQueryPath).size(), 1);
    EXPECT_EQ(server.requestsTo(kQueryPath)[0].header("Authorization"), "Bearer A0");
    EXPECT_TRUE(queued().empty());
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch) << "no invoice, no success";
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
}

TEST_F(QuickBookConnectorTest, AnExpiredTokenIsRefreshedAndTheRotatedTokensKept) {
    // One microsecond past its expiration is enough to make the token count as expired.
    storeCredentials(store::DateTime{clock.t.micros - 1, false});
    server.enqueue("POST", "/oauth2/v1/tokens/bearer",
                   ScriptedReply::json(200, R"({"access_token":"A2","token_type":"bearer","expires_in":3600,"refresh_token":"R2"})"));
    server.enqueue("POST", kQueryPath, ScriptedReply::json(200, kReply));
    configure(qbForm());
    ASSERT_TRUE(startFromStore());
    tick();
    const auto refresh = server.requestsTo("/oauth2/v1/tokens/bearer");
    ASSERT_EQ(refresh.size(), 1);
    // The refresh sends the stored refresh token and the stored scopes, with the client's key and
    // secret in the Authorization header.
    EXPECT_EQ(refresh[0].body, "grant_type=refresh_token&refresh_token=R0&scope=com.intuit.quickbooks.accounting");
    EXPECT_EQ(refresh[0].header("Authorization"), "Basic " + QByteArray("qb-client:qb-secret").toBase64());
    EXPECT_EQ(server.requestsTo(kQueryPath).at(0).header("Authorization"), "Bearer A2");
    // The server replaced R0 by R2; keeping R0 would leave the next refresh with an outdated
    // token.
    EXPECT_EQ(storedRecord()->credentials.refreshToken, "R2");
    EXPECT_EQ(storedRecord()->credentials.accessToken, "A2");
    EXPECT_EQ(queued().size(), 2u);

    // The next run uses the kept refresh token's access token without refreshing.
    server.enqueue("POST", kQueryPath, ScriptedReply::json(200, R"({"QueryResponse": {}})"));
    tick();
    // The count stays at one over both ticks, so the second run took A2 and its new expiration
    // from the store.
    EXPECT_EQ(server.requestsTo("/oauth2/v1/tokens/bearer").size(), 1);
    EXPECT_EQ(server.requestsTo(kQueryPath).at(1).header("Authorization"), "Bearer A2");
}

// A failed refresh is milder than a failed sign-in: it is logged, but the schedule goes on and the
// stored tokens stay as they were.
TEST_F(QuickBookConnectorTest, AFailedRefreshWritesAnErrorAndKeepsTheSchedule) {
    storeCredentials(store::DateTime{clock.t.micros - 1, false});
    server.enqueue("POST", "/oauth2/v1/tokens/bearer",
                   ScriptedReply::json(400, R"({"error":"invalid_grant","refresh_token":"LEAKED"})"));
    configure(qbForm());
    ASSERT_TRUE(startFromStore());
    tick();
    EXPECT_TRUE(server.requestsTo(kQueryPath).isEmpty());
    const auto errors = errorEntries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("QUICKBOOK REFRESH::"), std::string::npos);
    EXPECT_NE(errors[0].find("HTTP 400, invalid_grant"), std::string::npos);
    // The body of the refused reply holds a token, which must not end up in the log.
    EXPECT_EQ(errors[0].find("LEAKED"), std::string::npos);
    EXPECT_EQ(storedRecord()->credentials.refreshToken, "R0") << "nothing stored";
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
    EXPECT_TRUE(periodic->isActive());

    // The window it could not read is read by the next tick.
    server.enqueue("POST", "/oauth2/v1/tokens/bearer", ScriptedReply::json(200, kTokens));
    server.enqueue("POST", kQueryPath, ScriptedReply::json(200, kReply));
    // Five minutes later the window's end moves from 10:12 to 10:17 while its start stays at
    // 10:07, so the query covers ten minutes: 21:47 is 10:17 less 12 h 30 min, and 19:37 is
    // unchanged.
    clock.set("2024-05-20T10:17:42");
    tick();
    const auto query = server.requestsTo(kQueryPath);
    ASSERT_EQ(query.size(), 1);
    EXPECT_EQ(query[0].body,
              "SELECT * FROM Invoice WHERE MetaData.CreateTime >= '2024-05-19T19:37:00.000' AND "
              "MetaData.CreateTime <= '2024-05-19T21:47:00.000'");
    EXPECT_EQ(queued().size(), 2u);
}

// A refused query names its status, so an expired sign-in is told from a
// broken reply; the window is read again and the schedule goes on.
TEST_F(QuickBookConnectorTest, AFailedQueryIsAFailedFetchThatSaysWhy) {
    // Each case pairs a scripted reply with the text expected in the failed fetch; the last one
    // has status 200 and fails on its content alone.
    const struct {
        const char* name;
        ScriptedReply reply;
        const char* failure;
    } cases[] = {
        {"unauthorized", ScriptedReply::json(401, R"({"Fault": {"type": "AUTHENTICATION"}})"),
         " Failed! The QuickBooks query was answered with status 401."},
        {"forbidden", ScriptedReply::json(403, R"({"Fault": {"type": "AuthorizationFault"}})"),
         " Failed! The QuickBooks query was answered with status 403."},
        {"server error", ScriptedReply::json(500, "{}"), " Failed! The QuickBooks query was answered with status 500."},
        {"no QueryResponse", ScriptedReply::json(200, R"({"time": "2024-05-20T02:10:00.000-07:00"})"),
         " Failed! The QuickBooks reply holds no QueryResponse."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Valid tokens in every case keep sign-in and refresh out of the way, so the query is the
        // one step that can fail.
        storeCredentials(store::DateTime{clock.t.micros + 60'000'000, false});
        server.enqueue("POST", kQueryPath, c.reply);
        configure(qbForm());
        ASSERT_TRUE(startFromStore());
        tick();
        const auto saved = storedConfig();
        // The count is one in each case, since configure saves a new configuration without the
        // earlier failures.
        ASSERT_EQ(saved->failedFetches.size(), 1u);
        EXPECT_NE(saved->failedFetches[0].find(c.failure), std::string::npos) << saved->failedFetches[0];
        EXPECT_FALSE(saved->lastSuccessfulFetch);
        EXPECT_TRUE(periodic->isActive());
        // Ends this case's schedule before the next case starts its own.
        timer->stopTimer();
    }
}

// A page holding as many rows as the service gives at most: the same run asks
// for the rows after it, until a page comes back short.
TEST_F(QuickBookConnectorTest, AFullPageIsFollowedByTheNextRows) {
    // Builds a page of count invoices numbered upwards from first, so that no number repeats
    // across the pages.
    const auto reply = [](int first, int count) {
        std::string items;
        for (int i = first; i < first + count; ++i)
            items += std::string(items.empty() ? "" : ",") + R"({"DocNumber": ")" + std::to_string(i) +
                     R"(", "CustomField": [], "LinkedTxn": [], "TotalAmt": 10.0, "TxnTaxDetail": {},
                        "MetaData": {"CreateTime": "2024-05-20T09:30:00"}, "Line": []})";
        return ScriptedReply::json(200, QByteArray::fromStdString(R"({"QueryResponse": {"Invoice": [)" + items + "]}}"));
    };
    storeCredentials(store::DateTime{clock.t.micros + 60'000'000, false});
    server.enqueue("POST", kQueryPath, reply(1, 100));
    server.enqueue("POST", kQueryPath, reply(101, 100));
    // A page with a single row is short of 100 and ends the run: 100, 100 and 1 make the 201
    // invoices expected below.
    server.enqueue("POST", kQueryPath, reply(201, 1));
    configure(qbForm());
    ASSERT_TRUE(startFromStore());
    tick();
    const auto asked = server.requestsTo(kQueryPath);
    // Exactly three queries: the second page is full and leads to a third, the short third leads
    // to no fourth.
    ASSERT_EQ(asked.size(), 3);
    const QByteArray query =
        "SELECT * FROM Invoice WHERE MetaData.CreateTime >= '2024-05-19T19:37:00.000' AND "
        "MetaData.CreateTime <= '2024-05-19T21:42:00.000'";
    EXPECT_EQ(asked[0].body, query);
    // Positions count from 1, so after rows 1 to 100 the next page starts at 101. The first query
    // carries no paging clause, and the window stays the same throughout.
    EXPECT_EQ(asked[1].body, query + " STARTPOSITION 101 MAXRESULTS 100");
    EXPECT_EQ(asked[2].body, query + " STARTPOSITION 201 MAXRESULTS 100");
    EXPECT_EQ(queued().size(), 201u);
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
}

// Checks the window calculation without a server, for the scheduled window, a last successful
// fetch and a custom date.
TEST_F(QuickBookConnectorTest, WindowTable) {
    auto config = std::make_shared<ThirdPartyConfig>();
    const ScheduleWindow window{localTime("2024-05-20T10:07:00"), localTime("2024-05-20T10:12:00")};
    // A new RunContext is made at each call, so changes to config between calls take effect.
    const auto queryWindow = [&] { return quickbook::queryWindow(RunContext(services, config, window, clock.now())); };
    // Each start is the look-back (2 h) earlier; the end is not moved.
    auto w = queryWindow();
    // 10:07 less 12 h 30 min is 21:37 on the previous day, and the look-back of two hours makes it
    // 19:37. The end, 10:12, loses the 12 h 30 min alone and becomes 21:42.
    EXPECT_EQ(w.start, "2024-05-19T19:37:00.000");
    EXPECT_EQ(w.end, "2024-05-19T21:42:00.000");
    config->lastSuccessfulFetch = localTime("2024-05-07T07:08:41.5");
    // The last successful fetch replaces the window's start and is cut to the whole minute:
    // 07:08:41.5 becomes 07:08, which is 18:38 the day before, and 16:38 after the look-back.
    EXPECT_EQ(queryWindow().start, "2024-05-06T16:38:00.000");
    // Cleared so that the custom date is tested by itself.
    config->lastSuccessfulFetch.reset();
    config->customDate = localTime("2024-05-01T00:00:00");
    w = queryWindow();
    // A custom date gets the 12 h 30 min but no look-back: midnight on 1 May becomes 11:30 on 30
    // April, and start and end are the same.
    EXPECT_EQ(w.start, "2024-04-30T11:30:00.000");
    EXPECT_EQ(w.end, w.start);
}

}  // namespace
}  // namespace tuvek
