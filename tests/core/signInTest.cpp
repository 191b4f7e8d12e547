/*
 * Drives sign-in, the private key fetch, the periodic live check and the list of API users against
 * a scripted back end. A test queues a reply with authority.enqueue, runs the call to its end or
 * waits for its effect, then reads what was sent and what was shown, stored or logged. Replies
 * have to be queued before the call that uses them. The chosen environment decides whether the
 * live check sends a request, and the errors box and the list of recorded requests are the main
 * evidence. The last test checks random strings without the fixture.
 */
#include "models/userAuth.h"
#include "services/authorityClient.h"
#include "services/logs.h"
#include "states/envState.h"
#include "states/liveCheck.h"
#include "states/userStateProvider.h"
#include "store/store.h"
#include "support/qt/appFixture.h"
#include "support/qt/eventually.h"

#include <QFile>
#include <QTest>

namespace tuvek::testing {
namespace {

using SignInTest = AppFixture;

// A sign-in reply with the given device list (JSON array text).
QByteArray loginReply(const char* devices, const char* address = R"({"location":{"type":"Point","coordinates":[3,6.5]},"_id":"a1","contacts":["x"],"country":"NG","city":"Lagos"})") {
    // Both arguments are spliced in as raw JSON, without quoting or escaping, so a caller can
    // change the shape of the reply as well as its values. A malformed argument makes the whole
    // reply malformed.
    return QByteArray(R"({"response":{"token":"T0K","user":{"_id":"u1","office":{"officeName":"Head Office","address":)") +
           address + R"(},"authentication":{"phone":"080","email":"a@b.c","userName":"agent","passwordHash":"h","deviceDetails":)" +
           devices + R"(},"organization":{"gstNo":"TIN-1","logo":{"url":"https://logo"}}}}})";
}

TEST_F(SignInTest, RequestAndDeviceMatching) {
    app->env().addENV(QStringLiteral("SandBox"));
    const char* three = R"([{"_id":"d1","deviceId":"AA-AA-AA-AA-AA-AA"},{"_id":"d2","deviceId":"BB"},{"_id":"d3","deviceId":"00-1A-2B-3C-4D-5E","deviceType":"TUVEK"}])";
    struct Case {
        const char* name;
        QByteArray reply;
        const char* objectID;  // nullptr: the sign-in fails
        // The position counts from one: the device found third gives 3. An empty list gives 2
        // together with the "No ID Found" text. Rows that fail do not read this value.
        std::int64_t index;
    };
    // The machine's address matches only the third entry of the long list. An empty list still
    // signs in, while a list that has entries but not this machine is refused, as are replies that
    // lack the country or the device list.
    const Case cases[] = {
        {"third device", loginReply(three), "d3", 3},
        {"empty list", loginReply("[]"), "No ID Found", 2},
        {"not registered", loginReply(R"([{"_id":"d1","deviceId":"FF"}])"), nullptr, 0},
        {"address without country", loginReply("[]", R"({"location":{"type":"P","coordinates":[]},"_id":"a","contacts":[]})"), nullptr, 0},
        {"no device list", QByteArray(R"({"response":{"token":"t","user":{"office":{},"authentication":{}}}})"), nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests pile up across the rows, and the success path expects exactly one, so the list
        // is emptied first.
        authority.requests.clear();
        authority.enqueue("POST", "/cap/users/partner/login", ScriptedReply::json(200, c.reply));
        const QString mac = app->authority().getMacAddress();
        EXPECT_EQ(mac, QStringLiteral("00-1A-2B-3C-4D-5E"));
        // The failing rows also answer with status 200, so the refusal comes from the content of
        // the reply. Whatever is wrong with it, the caller gets the same error text.
        if (!c.objectID) {
            try {
                run(app->authority().authenticateUser(mac, QStringLiteral("a"), QStringLiteral("b"), {}));
                ADD_FAILURE() << "signed in";
            } catch (const AuthError& e) {
                EXPECT_STREQ(e.what(), "Unauthorized user");
            }
            continue;
        }
        const auto user = run(app->authority().authenticateUser(mac, QStringLiteral("  a@b.c \n"),
                                                                 QStringLiteral(" pw "), {}));
        EXPECT_EQ(*user->objectID, c.objectID);
        EXPECT_EQ(*user->deviceIndex, c.index);
        EXPECT_EQ(*user->token, "T0K");
        EXPECT_EQ(*user->gstNo, "TIN-1");
        EXPECT_EQ(*user->officeName, "Head Office");
        EXPECT_EQ(user->address->location.coordinates, (std::vector<double>{3.0, 6.5}));
        EXPECT_EQ(*user->logoUrl, "https://logo");
        // An assertion rather than an expectation, because the next line takes element 0.
        ASSERT_EQ(authority.requests.size(), 1);
        const auto& r = authority.requests[0];
        // The body is compared as text, so the order of the members and the lack of spaces count
        // too.
        EXPECT_EQ(r.body, R"({"email":"a@b.c","password":"pw","deviceId":"00-1A-2B-3C-4D-5E","deviceType":"TUVEK"})");
        EXPECT_EQ(r.header("x-encrypted-key"), kSandboxKey);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
}

TEST_F(SignInTest, RefusalShowsMessageAndWritesResponseFile) {
    app->env().addENV(QStringLiteral("Production"));
    ScriptedReply refused = ScriptedReply::json(401, R"({"message":"Invalid credentials"})");
    // The reason phrase is set by hand because the response file must repeat it, once on its own
    // line and once after "ResonPhrase".
    refused.reason = "Unauthorized";
    authority.enqueue("POST", "/cap/users/partner/login", refused);
    QStringList shown;
    // Empty credentials do not stop the request: the message that reaches the callback is the one
    // from the scripted 401 reply.
    EXPECT_THROW(run(app->authority().authenticateUser(QString(), QString(), QString(),
                                                       [&](const QString& m) { shown << m; })),
                 AuthError);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Invalid credentials")});
    QFile f(app->logs().responseFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("App version : No Version Found\nUnauthorized\nResonPhrase : Unauthorized"));
    EXPECT_TRUE(text.contains("\nStackTrace : "));

    // Without "message" the word null is shown; a dead back end is also "Unauthorized user".
    authority.enqueue("POST", "/cap/users/partner/login", ScriptedReply::json(500, "oops"));
    // The callback appends, so without this the list would still hold the first refusal's message
    // and the comparison below would fail.
    shown.clear();
    EXPECT_THROW(run(app->authority().authenticateUser(QString(), QString(), QString(),
                                                       [&](const QString& m) { shown << m; })),
                 AuthError);
    EXPECT_EQ(shown, QStringList{QStringLiteral("null")});
}

TEST_F(SignInTest, PrivateKeyFetch) {
    signIn("tok-1");
    auto user = signedInUser(app->store());
    authority.enqueue("GET", "/cap/users/partner/get-key-paire",
                      ScriptedReply::json(200, R"({"response":{"privateKey":"-----BEGIN KEY-----"}})"));
    EXPECT_EQ(run(app->authority().getPrivateKey(user)), QStringLiteral("-----BEGIN KEY-----"));
    EXPECT_EQ(authority.requests.last().header("Authorization"), "Bearer tok-1");
    authority.enqueue("GET", "/cap/users/partner/get-key-paire", ScriptedReply::json(403, "{}"));
    // The error text is checked as well as its type, hence the try block. FAIL ends the test if
    // the call returns normally.
    try {
        run(app->authority().getPrivateKey(user));
        FAIL();
    } catch (const AuthError& e) {
        EXPECT_STREQ(e.what(), "Can't fetch private key!");
    }
}

TEST_F(SignInTest, LiveCheck) {
    // No environment: no request (the check has ended when its work is idle).
    app->liveCheck().runCheck(1, true);
    // Waiting for idle gives the next line its meaning: an empty request list right after the
    // start could just mean that the check had not got that far.
    ASSERT_TRUE(run(app->liveCheck().whenIdle(kHangWatchdog)));
    EXPECT_TRUE(authority.requests.isEmpty());

    // An environment but nobody signed in: "Bearer null"; a 401 is logged without the token.
    app->env().addENV(QStringLiteral("Production"));
    authority.enqueue("GET", "/cap/users/partner/sync-tuvek", ScriptedReply::json(401, "{}"));
    app->liveCheck().runCheck(3, false);
    // The check runs on after runCheck returns. The log entry is written in response to the 401,
    // so once it exists the request has been recorded and can be read.
    ASSERT_TRUE(eventually([&] { return !app->store().box("errors").isEmpty(); }));
    EXPECT_EQ(authority.requests.last().header("Authorization"), "Bearer null");
    const std::string entry = *app->store().box("errors").get(0)->getIf<std::string>();
    const std::string url = authority.baseUrl().toStdString() + "/cap/users/partner/sync-tuvek";
    // The two arguments of runCheck come back at the end of the entry: 3 and false give
    // "TIMER::3\tfalse". The Authorization value is left blank in the logged headers.
    EXPECT_EQ(entry, "\nApp version: : No Version Found :: 2024-01-31 10:00:00.123456\nGET " + url +
                         "\nStatusCode: 401\nHeaders:{Authorization: , Content-Type: application/json}"
                         "\nStackTrace : CheckLiveMethod()TIMER::3\tfalse\n\n--------------------");

    signIn("secret-token");
    authority.enqueue("GET", "/cap/users/partner/sync-tuvek", ScriptedReply::json(401, "{}"));
    app->liveCheck().runCheck(4, true);
    ASSERT_TRUE(eventually([&] { return app->store().box("errors").length() == 2; }));
    EXPECT_EQ(authority.requests.last().header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(app->store().box("errors").get(1)->getIf<std::string>()->find("secret-token"), std::string::npos);

    authority.enqueue("GET", "/cap/users/partner/sync-tuvek", ScriptedReply::json(200, "{}"));
    // Earlier requests of this test are still in the list, so the new one is recognised by the
    // count growing by one.
    const int before = authority.requests.size();
    app->liveCheck().runCheck(5, true);
    ASSERT_TRUE(eventually([&] { return authority.requests.size() == before + 1; }));
    // The request is recorded before its answer is processed. Without this wait, the check that
    // nothing was logged could pass too early.
    ASSERT_TRUE(run(app->liveCheck().whenIdle(kHangWatchdog)));  // the answer handled
    EXPECT_EQ(app->store().box("errors").length(), 2u);  // 200 is not logged
}

TEST_F(SignInTest, TheLiveCheckRunsOnItsTimer) {
    // The period has to be set before makeApp, which builds the application again with the changed
    // settings. The list that makeApp returns is empty when no box failed to open.
    settings.liveCheckSeconds = "42";
    ASSERT_TRUE(makeApp().isEmpty());
    app->env().addENV(QStringLiteral("Production"));
    app->liveCheck().checkLiveMethod();
    ManualPeriodicTimer& timer = *timers.at("live check");
    EXPECT_EQ(timer.period, std::chrono::seconds(42));
    auto entry = [&](std::size_t i) { return *app->store().box("errors").get(i)->getIf<std::string>(); };
    authority.enqueue("GET", "/cap/users/partner/sync-tuvek", ScriptedReply::json(401, "{}"));
    // The timer is fired by hand, so the test does not wait 42 seconds. The first tick is logged
    // with the number 1 and true.
    ASSERT_TRUE(timer.fire());
    ASSERT_TRUE(eventually([&] { return app->store().box("errors").length() == 1; }));
    EXPECT_NE(entry(0).find("CheckLiveMethod()TIMER::1\ttrue\n"), std::string::npos) << entry(0);

    // Disposing: one more check, told that the timer has stopped.
    app->liveCheck().checkLiveMethod(true);
    authority.enqueue("GET", "/cap/users/partner/sync-tuvek", ScriptedReply::json(401, "{}"));
    ASSERT_TRUE(timer.fire());
    ASSERT_TRUE(eventually([&] { return app->store().box("errors").length() == 2; }));
    EXPECT_NE(entry(1).find("CheckLiveMethod()TIMER::1\tfalse\n"), std::string::npos) << entry(1);
    // The last check leaves the timer stopped. It was started twice, once for each checkLiveMethod
    // call.
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.starts, 2);
}

TEST_F(SignInTest, ApiClientUsers) {
    auto& users = app->users();
    int notified = 0;
    QObject::connect(&users, &UserStateProvider::changed, [&] { ++notified; });
    // The same name twice is deliberate: both users are kept, and their keys tell them apart.
    users.addUser(QStringLiteral("till:1"));
    users.addUser(QStringLiteral("till:1"));
    EXPECT_TRUE(users.users().empty());  // the list follows the box's notification
    ASSERT_TRUE(eventually([&] { return users.users().size() == 2; }));
    EXPECT_GE(notified, 1);
    for (const auto& u : users.users()) {
        EXPECT_EQ(u->name, "till:1");
        // These lengths are what getRandString gives for 6 and 12 bytes: 6 * 4 / 3 = 8 and 12 * 4
        // / 3 = 16.
        EXPECT_EQ(u->key.size(), 8u);
        EXPECT_EQ(u->secret.size(), 16u);
        EXPECT_TRUE(u->enabled);
    }
    EXPECT_NE(users.users()[0]->key, users.users()[1]->key);
    // Copied as a string, because the removal changes the list that the user was read from.
    const std::string kept = users.users()[1]->key;
    users.removeUser(*users.users()[0]);
    ASSERT_TRUE(eventually([&] { return users.users().size() == 1; }));
    EXPECT_EQ(users.users()[0]->key, kept);
}

TEST(RandString, UrlSafeBase64OfBytesBelow255) {
    // Both sizes are multiples of three, so the text needs no padding and its length is exactly
    // four thirds of the byte count.
    for (int n : {6, 12}) {
        for (int i = 0; i < 2000; ++i) {
            const QString s = getRandString(n);
            ASSERT_EQ(s.size(), n * 4 / 3);
            for (QChar c : s)
                ASSERT_TRUE(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) << s.toStdString();
            const QByteArray bytes = QByteArray::fromBase64(s.toLatin1(), QByteArray::Base64UrlEncoding);
            ASSERT_EQ(bytes.size(), n);
            // The two sizes together draw 2000 * 6 + 2000 * 12 = 36000 bytes. If 255 were as
            // likely as other values, about 140 of them would turn up, so a generator that can
            // produce it would hardly pass.
            ASSERT_FALSE(bytes.contains(static_cast<char>(255)));
        }
    }
    // Four bytes leave one over after the first group of three, which base64 fills up with two
    // padding characters.
    EXPECT_EQ(getRandString(4).right(2), QStringLiteral("=="));
}

}  // namespace
}  // namespace tuvek::testing
