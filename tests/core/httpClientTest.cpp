#include "services/httpClient.h"
#include "support/qt/eventually.h"
#include "support/qt/fakeHttpServer.h"
#include "support/qt/testHome.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace tuvek::testing {
namespace {

TEST(HttpClient, StatusesBodiesAndFailures) {
    FakeHttpServer server;
    QNetworkAccessManager nam;
    HttpClient client(nam);

    ScriptedReply unauthorized = ScriptedReply::json(401, R"({"message":"no"})");
    unauthorized.reason = "Unauthorized";
    server.enqueue("POST", "/x", unauthorized);
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(server.baseUrl() + QStringLiteral("/x?a=1"));
    req.headers = {{"x-k", "v"}};
    req.body = "{}";
    HttpResponse r = run(client.send(req));
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.reason, "Unauthorized");
    EXPECT_EQ(r.body, R"({"message":"no"})");
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].target, "/x?a=1");
    EXPECT_EQ(server.requests[0].header("x-k"), "v");
    EXPECT_EQ(server.requests[0].body, "{}");

    // No answer at all is an error, not a status.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    HttpRequest refused;
    refused.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_THROW(run(client.send(refused)), NetworkError);

    // Never answered while the test runs: only the time-out can end the wait.
    ScriptedReply slow = ScriptedReply::json(200, "{}", kHangWatchdogMs);
    server.enqueue("GET", "/slow", slow);
    HttpRequest timed;
    timed.url = QUrl(server.baseUrl() + QStringLiteral("/slow"));
    timed.timeout = std::chrono::milliseconds(200);
    EXPECT_THROW(run(client.send(timed)), NetworkError);

    ScriptedReply dropped;
    dropped.drop = true;
    server.enqueue("GET", "/drop", dropped);
    HttpRequest cut;
    cut.url = QUrl(server.baseUrl() + QStringLiteral("/drop"));
    EXPECT_THROW(run(client.send(cut)), NetworkError);

    for (const char* url : {"file:///etc/passwd", "ftp://h/x", "qrc:/x"}) {
        HttpRequest bad;
        bad.url = QUrl(QString::fromLatin1(url));
        EXPECT_THROW(run(client.send(bad)), std::invalid_argument) << url;
    }
}

// The manager deletes the replies still open when it goes: a request waiting
// on one ends with a NetworkError there and then, instead of waiting forever.
TEST(HttpClient, ARequestEndsWhenItsManagerGoes) {
    FakeHttpServer server;
    ScriptedReply never = ScriptedReply::json(200, "{}");
    never.held = true;
    server.enqueue("GET", "/slow", never);
    auto nam = std::make_unique<QNetworkAccessManager>();
    HttpClient client(*nam);
    HttpRequest req;
    req.url = QUrl(server.baseUrl() + QStringLiteral("/slow"));
    bool ended = false;
    std::string error;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await client.send(req);
        } catch (const NetworkError& e) {
            error = e.what();
        }
        ended = true;
    };
    auto waiting = body();
    ASSERT_TRUE(eventually([&] { return server.inFlight == 1; }));
    EXPECT_FALSE(ended);
    nam.reset();
    EXPECT_TRUE(ended);
    EXPECT_EQ(error, "the request to 127.0.0.1 was dropped unanswered");
}

TEST(HttpClient, TextByCharset) {
    const QByteArray latin1("Jos\xE9");
    const QByteArray utf8("Jos\xC3\xA9");
    EXPECT_EQ(decodeText(utf8, "application/json"), QStringLiteral("Jos\u00E9"));
    EXPECT_EQ(decodeText(latin1, "application/json"), QStringLiteral("Jos\u00E9"));  // not UTF-8: Latin-1
    EXPECT_EQ(decodeText(utf8, "text/plain; charset=ISO-8859-1"), QStringLiteral("Jos\u00C3\u00A9"));
    EXPECT_EQ(decodeText(utf8, "text/plain; charset=\"utf-8\""), QStringLiteral("Jos\u00E9"));
    EXPECT_EQ(decodeText(utf8, "application/json", true), QStringLiteral("Jos\u00C3\u00A9"));
}

}  // namespace
}  // namespace tuvek::testing
