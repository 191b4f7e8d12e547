/*
 * Plays whole browser sign-ins against a scripted token endpoint and a fake browser, then tests by
 * themselves the two ways a redirect reaches a sign-in. A sign-in opens an authorization URL
 * through the launcher, waits for a redirect bearing its own state, and trades the code for tokens
 * at the server. The fixture's server, launcher, clock, timer and error log are shared by the
 * steps of a test, so loops clear or recount what an earlier case left. RedirectRelay takes
 * redirects from a server that is already running, while RedirectListener opens a port of its own
 * for one request.
 */
#include "integration/engine/oauth/oauthSignIn.h"

#include "accounting/signInFixture.h"
#include "platform/processPorts.h"
#include "support/connectors/connectorTestBed.h"
#include "integration/engine/oauth/redirectListener.h"
#include "integration/engine/oauth/redirectRelay.h"
#include "support/qt/eventually.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <thread>

namespace tuvek {

using testing::eventually;
namespace {

using namespace Qt::StringLiterals;

using testing::FakeLauncher;
using testing::ScriptedReply;

// Follows one successful sign-in from the authorization URL through the token request to the
// credentials, checking that the values repeated between the two requests agree.
TEST_F(OAuthSignInTest, BrowserSignInExchangesTheCodeWithTheVerifier) {
    server.enqueue("POST", "/connect/token", ScriptedReply::json(200, kTokenReply));
    const OAuthClient client = testing::run(signIn());

    ASSERT_EQ(launcher->opened.size(), 1);
    const QUrl url = launcher->opened.front();
    EXPECT_EQ(url.path(), u"/identity/connect/authorize"_s);
    const QUrlQuery query(url);
    QStringList names;
    for (const auto& item : query.queryItems()) names << item.first;
    // The lists are compared in order, so a reordered, missing or additional parameter fails here.
    EXPECT_EQ(names, (QStringList{u"response_type"_s, u"client_id"_s, u"redirect_uri"_s, u"code_challenge"_s,
                                  u"code_challenge_method"_s, u"state"_s, u"scope"_s}));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), u"code"_s);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), u"client-id"_s);
    // Decoded in full, since the colons and slashes of the nested URL may be percent-encoded in
    // the query.
    const QString redirect = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    EXPECT_TRUE(redirect.startsWith(QStringLiteral("http://localhost:"))) << redirect.toStdString();
    EXPECT_TRUE(redirect.endsWith(QStringLiteral("/oauth2redirect"))) << redirect.toStdString();
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), u"S256"_s);
    // At 6 bits a character, 22 characters hold 132 bits, where 21 would hold 126.
    EXPECT_GE(query.queryItemValue(QStringLiteral("state")).size(), 22);  // at least 128 bits
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), u"offline_access openid"_s);

    ASSERT_EQ(server.requests.size(), 1);
    const auto& token = server.requests.front();
    EXPECT_EQ(token.method, "POST");
    EXPECT_EQ(token.header("Authorization"), "Basic " + QByteArray("client-id:client-secret").toBase64());
    // Splitting the raw body is sound because an ampersand within a form value would be
    // percent-encoded.
    const QList<QByteArray> fields = token.body.split('&');
    ASSERT_EQ(fields.size(), 4) << token.body.toStdString();
    EXPECT_EQ(fields[0], "grant_type=authorization_code");
    EXPECT_EQ(fields[1], "code=C-123");
    // OAuth requires the token request to repeat the redirect_uri of the authorization request, so
    // the value is taken from the opened URL.
    EXPECT_EQ(fields[2], "redirect_uri=" + QUrl::toPercentEncoding(redirect));
    ASSERT_TRUE(fields[3].startsWith("code_verifier="));
    // The prefix "code_verifier=" is 14 characters long, so mid(14) leaves the bare verifier.
    const std::string verifier = fields[3].mid(14).toStdString();
    // Hashing the verifier again must give the challenge the browser carried; this ties the token
    // request to the authorization request.
    EXPECT_EQ(QString::fromStdString(codeChallenge(verifier)), query.queryItemValue(QStringLiteral("code_challenge")));

    // The browser's side receives the page through the event loop, possibly after the sign-in has
    // returned, so the test waits for it.
    ASSERT_TRUE(eventually([&] { return !launcher->pageShown.isEmpty(); }));
    EXPECT_EQ(launcher->pageShown, "Authenticated! You can close this tab.\n");
    EXPECT_EQ(client.credentials().accessToken, "A");
    EXPECT_EQ(client.credentials().refreshToken, "R");
    EXPECT_EQ(client.credentials().idToken, "I");
    EXPECT_EQ(client.credentials().tokenEndpoint, provider.tokenEndpoint);
    ASSERT_TRUE(client.credentials().expiration);
    // The clock counts in microseconds here: the token expires 1,790 seconds after the test's
    // current time.
    EXPECT_EQ(client.credentials().expiration->micros, clock.t.micros + 1'790'000'000);
    EXPECT_EQ(client.clientId(), "client-id");
    EXPECT_TRUE(timer->isRunning());
    EXPECT_TRUE(errorEntries().empty());
    EXPECT_FALSE(signIns->isPending("xero"));

    // The listener is gone: its port no longer answers.
    const quint16 port = QUrl(redirect).port();
    // A refused connection makes waitForConnected return false early; the two seconds are merely
    // the upper bound.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(2000));
}

TEST_F(OAuthSignInTest, EverySignInDrawsItsOwnStateAndVerifier) {
    server.enqueue("POST", "/connect/token", ScriptedReply::json(200, kTokenReply));
    testing::run(signIn());
    testing::run(signIn());
    ASSERT_EQ(launcher->opened.size(), 2);
    EXPECT_NE(authorization(0).queryItemValue(QStringLiteral("state")), authorization(1).queryItemValue(QStringLiteral("state")));
    // The challenge is computed from the verifier, so two different challenges prove two different
    // verifiers.
    EXPECT_NE(authorization(0).queryItemValue(QStringLiteral("code_challenge")), authorization(1).queryItemValue(QStringLiteral("code_challenge")));
}

TEST_F(OAuthSignInTest, StoredCredentialsNeedNoBrowser) {
    OAuthCredentials stored;
    stored.accessToken = "stored-A";
    // Five microseconds ahead of the clock is enough for the stored token to be used as it is,
    // without a browser or a token request.
    stored.expiration = store::DateTime{clock.t.micros + 5, false};
    const OAuthClient client = testing::run(signIn(stored));
    EXPECT_EQ(client.credentials().accessToken, "stored-A");
    EXPECT_EQ(client.credentials().expiration, stored.expiration);
    EXPECT_TRUE(launcher->opened.isEmpty());
    EXPECT_TRUE(server.requests.isEmpty());
}

// One redirect to refuse: answer builds the query string the fake browser sends back from the
// authorization query it was given, and error is the exact message expected.
struct RedirectCase {
    const char* name;
    FakeLauncher::Answer answer;
    const char* error;
};

// The state is checked before anything else: an empty query lacks a code too, yet is reported as a
// state mismatch. The cases that echo the right state get past that check and reach the later
// ones.
TEST_F(OAuthSignInTest, RefusedRedirectsFailLogAndStopTheSchedule) {
    auto stateOf = [](const QUrlQuery& q) { return q.queryItemValue(QStringLiteral("state")); };
    const RedirectCase cases[] = {
        {"wrong state", [](const QUrlQuery&) { return QStringLiteral("code=C&state=forged"); },
         "The redirect's state does not match the state of this sign-in."},
        {"no state", [](const QUrlQuery&) { return QStringLiteral("code=C"); },
         "The redirect's state does not match the state of this sign-in."},
        {"access denied",
         [&](const QUrlQuery& q) -> QString {
             // The plus signs are form encoding for spaces, hence "User said no" in the expected
             // message.
             return u"error=access_denied&error_description=User+said+no&state="_s + stateOf(q);
         },
         "The provider refused the sign-in: access_denied (User said no)"},
        {"no code", [&](const QUrlQuery& q) -> QString { return u"state="_s + stateOf(q); },
         "The redirect carries no authorization code."},
        {"empty query", [](const QUrlQuery&) { return QString(); },
         "The redirect's state does not match the state of this sign-in."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refusal stops the timer, so it is started again for every case; otherwise the check
        // that it stopped would pass by itself from the second case on.
        timer->startTimer([](const ScheduleWindow&) {});
        // Error entries pile up over the cases, so each case is measured against the count before
        // it.
        const auto entriesBefore = errorEntries().size();
        launcher->answer = c.answer;
        try {
            testing::run(signIn());
            ADD_FAILURE() << "signed in";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // The browser gets the same page for a refused redirect as for an accepted one; the
        // refusal shows up in the exception and the log.
        EXPECT_TRUE(eventually([&] { return !launcher->pageShown.isEmpty(); }));
        EXPECT_EQ(launcher->pageShown, "Authenticated! You can close this tab.\n");
        // Without this the next case's wait would be satisfied by the page of this one.
        launcher->pageShown.clear();
        EXPECT_FALSE(timer->isRunning());
        const auto entries = errorEntries();
        ASSERT_EQ(entries.size(), entriesBefore + 1);
        EXPECT_NE(entries.back().find("XERO OAUTH::"), std::string::npos);
        EXPECT_NE(entries.back().find(c.error), std::string::npos);
        EXPECT_FALSE(signIns->isPending("xero"));
    }
    EXPECT_TRUE(server.requests.isEmpty()) << "no code may reach the token endpoint";
}

TEST_F(OAuthSignInTest, ARefusedTokenRequestLogsStatusAndErrorOnly) {
    // The reply carries a token next to the error code, so that logging the whole body would be
    // noticed.
    server.enqueue("POST", "/connect/token",
                   ScriptedReply::json(400, R"({"error":"invalid_grant","refresh_token":"LEAKED"})"));
    EXPECT_THROW(testing::run(signIn()), OAuthError);
    const auto entries = errorEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find("The token request failed: HTTP 400, invalid_grant."), std::string::npos);
    EXPECT_EQ(entries[0].find("LEAKED"), std::string::npos);
}

// The limit is far off here, so the first sign-in is surely still waiting when
// the second asks; the browser then finishes it.
TEST_F(OAuthSignInTest, OneSignInWaitsAtATime) {
    launcher->follow = false;  // not yet: the user is still in the browser
    signIns->limit = testing::kHangWatchdog;
    bool firstDone = false;
    std::string firstError;
    // The closure is kept in a named variable because a coroutine lambda reaches its captures
    // through the closure object, which must outlive the suspended coroutine.
    auto first = [&]() -> QCoro::Task<void> {
        try {
            QCoro::Task<OAuthClient> t = signIn();
            co_await t;
        } catch (const std::exception& e) {
            firstError = e.what();
        }
        // Set on success and on failure alike, so firstError has to be checked as well to tell the
        // two apart.
        firstDone = true;
    };
    // A QCoro task starts running when it is called, up to its first real suspension, so the
    // sign-in is already pending when this returns.
    QCoro::Task<void> running = first();
    ASSERT_TRUE(signIns->isPending("xero"));
    ASSERT_TRUE(eventually([&] { return launcher->opened.size() == 1; }));
    EXPECT_THROW(testing::run(signIn()), SignInPending);
    EXPECT_EQ(launcher->opened.size(), 1) << "a skipped run opens no browser tab";
    EXPECT_TRUE(timer->isRunning()) << "a skipped run is no failure";
    server.enqueue("POST", "/connect/token", ScriptedReply::json(200, kTokenReply));
    launcher->follow = true;
    // Opening the same URL again, now with following on, plays the user finishing; its state is
    // still the one the first sign-in waits for.
    launcher->open(launcher->opened.front());
    ASSERT_TRUE(eventually([&] { return firstDone; }));
    EXPECT_EQ(firstError, "");
    EXPECT_FALSE(signIns->isPending("xero"));
    EXPECT_TRUE(timer->isRunning());
}

TEST_F(OAuthSignInTest, ASignInGivesUpAtItsLimit) {
    launcher->follow = false;  // the user never finishes in the browser
    // This limit really elapses during the test, so it is kept short.
    signIns->limit = std::chrono::milliseconds(300);
    try {
        testing::run(signIn());
        ADD_FAILURE() << "the sign-in did not give up";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("not completed"), std::string::npos) << e.what();
    }
    EXPECT_EQ(launcher->opened.size(), 1);
    EXPECT_FALSE(signIns->isPending("xero"));
    EXPECT_FALSE(timer->isRunning());
}

TEST_F(OAuthSignInTest, ALauncherThatCannotOpenLeavesTheListenerWaiting) {
    launcher->openable = false;
    // No browser can answer here, so a short limit keeps the wait brief.
    signIns->limit = std::chrono::milliseconds(200);
    EXPECT_THROW(testing::run(signIn()), std::runtime_error);
    EXPECT_TRUE(launcher->opened.isEmpty());
    EXPECT_EQ(errorEntries().size(), 1u);
}

// A wait for a redirect through a server of the app ends with the first
// redirect delivered, with the server stopping, or at its limit; a server
// delivering with nobody waiting is told so.
TEST(RedirectRelayTest, AWaitEndsWithTheRedirectTheServerStoppingOrTheLimit) {
    RedirectRelay relay;
    relay.setServing(8080, true);
    EXPECT_TRUE(relay.serves(8080));
    EXPECT_FALSE(relay.serves(8083));
    EXPECT_FALSE(relay.deliver(8080, "/oauth2redirect?code=C&state=S"));

    // The deliveries run from the event loop while nextRedirect below is waiting; made directly
    // before it, they would find nobody waiting, as in the check above.
    QTimer::singleShot(10, [&] {
        EXPECT_TRUE(relay.deliver(8080, "/oauth2redirect?code=C+1&state=S%2F1"));
        // The first delivery already uses up the wait, even though the waiting coroutine may not
        // have resumed yet.
        EXPECT_FALSE(relay.deliver(8080, "/oauth2redirect?code=C2&state=S2"));  // one redirect a wait
    });
    const QueryMap query = testing::run(relay.nextRedirect(8080, testing::kHangWatchdog));
    // The relay decodes the query as form data: "C+1" becomes "C 1" and "S%2F1" becomes "S/1".
    EXPECT_EQ(query.value(u"code"_s), u"C 1"_s);
    EXPECT_EQ(query.value(u"state"_s), u"S/1"_s);

    QTimer::singleShot(10, [&] { relay.setServing(8080, false); });
    try {
        testing::run(relay.nextRedirect(8080, testing::kHangWatchdog));
        ADD_FAILURE() << "the wait outlived its server";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "The local server that was to take the sign-in's redirect on port 8080 stopped.");
    }
    EXPECT_THROW(testing::run(relay.nextRedirect(8080, std::chrono::milliseconds(50))), std::runtime_error);

    // Without a limit of its own the wait ends when its sign-in gives it up.
    QTimer::singleShot(0, [&] { relay.giveUp(8080); });
    try {
        // With nullopt no limit can end this wait; the giveUp queued above does, with the message
        // of a sign-in that ran out of time.
        testing::run(relay.nextRedirect(8080, std::nullopt));
        ADD_FAILURE() << "the wait outlived its give-up";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "The sign-in was not completed in the browser in time; it was given up.");
    }
}

TEST(RedirectListenerTest, AnswersTheFirstRequestWithFixedBytesAndDecodesItsQuery) {
    // Port 0 lets the system pick a free port, which port() then reports.
    RedirectListener listener(0);
    ASSERT_TRUE(listener.isListening());
    QTcpSocket browser;
    browser.connectToHost(QHostAddress::LocalHost, listener.port());
    ASSERT_TRUE(browser.waitForConnected(testing::kHangWatchdogMs));
    // Covers the decoding rules in one request: %2B is a literal plus, a bare plus is a space, an
    // empty value keeps its key, and of two code parameters the first wins.
    browser.write("GET /oauth2redirect?code=a%2Bb&state=x+y&empty=&code=second HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const QueryMap query = testing::run(listener.listen(testing::kHangWatchdog));
    EXPECT_EQ(query, (QueryMap{{u"code"_s, u"a+b"_s}, {u"state"_s, u"x y"_s}, {u"empty"_s, QString()}}));
    QByteArray reply;
    // The reply may arrive in pieces, so they are gathered until the listener closes the
    // connection, which the "connection: close" header announces.
    ASSERT_TRUE(eventually(
        [&] {
            reply += browser.readAll();
            return browser.state() == QAbstractSocket::UnconnectedState;
        }));
    reply += browser.readAll();
    EXPECT_EQ(reply,
              "HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\ncontent-length: 39\r\nconnection: close\r\n\r\n"
              "Authenticated! You can close this tab.\n");
    // One answered request ends the listener; it does not go on to accept a second.
    EXPECT_FALSE(listener.isListening());
}

// Local addresses of the listening sockets on `port`, as /proc/net/tcp{,6} write them.
QStringList listeningAddresses(quint16 port) {
    QStringList out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        // A table that cannot be opened, as on a system without IPv6, is skipped.
        if (!file.open(QIODevice::ReadOnly)) continue;
        // The first line holds the column headings.
        file.readLine();
        while (!file.atEnd()) {
            const QStringList f = QString::fromLatin1(file.readLine()).split(u' ', Qt::SkipEmptyParts);
            // The fourth column is the socket state, where 0A is the kernel's code for listening.
            if (f.size() < 4 || f[3] != u"0A"_s) continue;
            const QStringList local = f[1].split(u':');
            // The port is written in hexadecimal after the colon: 1F90 stands for 8080.
            if (local.size() == 2 && local[1].toUInt(nullptr, 16) == port) out << local[0];
        }
    }
    return out;
}

TEST(RedirectListenerTest, BindsTheLoopbackAddressesOnly) {
    RedirectListener listener(0);
    const QStringList addresses = listeningAddresses(listener.port());
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(addresses.isEmpty());
    for (const QString& a : addresses)
        EXPECT_TRUE(a == u"0100007F"_s || a == u"00000000000000000000000001000000"_s) << a.toStdString();
    // A port that is already taken is reported by the constructor, not later by a wait.
    EXPECT_THROW(RedirectListener second(listener.port()), ListenerBindError);
    try {
        RedirectListener third(listener.port());
    } catch (const ListenerBindError& e) {
        // rfind with position 0 matches at the very start only, so this is a prefix check; the
        // rest of the message is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Failed to create server socket", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace tuvek
