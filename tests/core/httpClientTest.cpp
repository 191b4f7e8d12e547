/*
 * Runs an HTTP client against small servers on the loopback address and checks what its caller
 * gets back: a response with a status, a NetworkError when the exchange fails, or
 * std::invalid_argument when the request itself is refused. The tests of send() use scripted
 * replies, while most tests of sendOnce() use RawServer, which writes exact bytes so that framing,
 * cuts and split reads can be set up. Client and server live in the same thread, so a test makes
 * progress while run(), eventually() or qWait() turns the event loop. Tests that cut a request
 * midway start it as a coroutine, wait until the server has seen it, then cut it and look at what
 * the coroutine noted down.
 */
#include "services/httpClient.h"
#include "support/qt/eventually.h"
#include "support/qt/fakeHttpServer.h"
#include "support/qt/testHome.h"

#include <QNetworkAccessManager>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QPointer>

#include <memory>

#include <gtest/gtest.h>

namespace tuvek::testing {
namespace {

TEST(HttpClient, StatusesBodiesAndFailures) {
    FakeHttpServer server;
    QNetworkAccessManager nam;
    HttpClient client(nam);

    // The reply is queued under the bare path although the request adds a query; the recorded
    // target further down shows that the query still reached the server.
    ScriptedReply unauthorized = ScriptedReply::json(401, R"({"message":"no"})");
    unauthorized.reason = "Unauthorized";
    server.enqueue("POST", "/x", unauthorized);
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(server.baseUrl() + QStringLiteral("/x?a=1"));
    req.headers = {{"x-k", "v"}};
    req.body = "{}";
    // An error status comes back as an ordinary response with its reason and body. Exceptions are
    // kept for exchanges that give no answer, so callers must look at the status themselves.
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
    // Port 0 lets the system pick a free port. Closing the listener at once leaves a port number
    // that was just free, so the connection is refused without relying on a fixed number.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    HttpRequest refused;
    refused.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_THROW(run(client.send(refused)), NetworkError);

    // Never answered while the test runs: only the time-out can end the wait.
    ScriptedReply slow = ScriptedReply::json(200, "{}", kHangWatchdogMs);
    server.enqueue("GET", "/slow", slow);
    // The method is left at its default here, and the reply is queued for GET, so the two have to
    // agree.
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

    // A scheme other than http or https is a mistake of the caller, so it gives
    // std::invalid_argument and not the NetworkError used for failed exchanges.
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
    // Held by pointer so that the test can destroy the manager while the client and the waiting
    // coroutine still exist. No request is sent through the client after that.
    auto nam = std::make_unique<QNetworkAccessManager>();
    HttpClient client(*nam);
    HttpRequest req;
    req.url = QUrl(server.baseUrl() + QStringLiteral("/slow"));
    bool ended = false;
    std::string error;
    // The captures live in this closure and not in the coroutine's frame, so the lambda must stay
    // a named local that outlives the coroutine. Calling a temporary lambda would leave the
    // references dangling after the first suspension.
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await client.send(req);
        } catch (const NetworkError& e) {
            error = e.what();
        }
        ended = true;
    };
    // A QCoro task starts running when it is called, so the request is already under way when this
    // line returns.
    auto waiting = body();
    // Without this wait the manager could go before the server has the request, and the test would
    // not cover a reply that is open and unanswered.
    ASSERT_TRUE(eventually([&] { return server.inFlight == 1; }));
    EXPECT_FALSE(ended);
    // The event loop does not turn between this line and the checks, so the coroutine must be
    // resumed and finish inside the manager's destructor.
    nam.reset();
    EXPECT_TRUE(ended);
    EXPECT_EQ(error, "the request to 127.0.0.1 was dropped unanswered");
}

// A charset named in the content type decides the reading; without one, UTF-8 is tried first and
// Latin-1 is the fallback. The byte E9 alone at the end is not valid UTF-8, so it falls back and
// gives é. The pair C3 A9 is é as UTF-8 but two characters, Ã and ©, when Latin-1 is named. The
// last check shows that passing true as the third argument gives the Latin-1 reading even for
// valid UTF-8.
TEST(HttpClient, TextByCharset) {
    const QByteArray latin1("Jos\xE9");
    const QByteArray utf8("Jos\xC3\xA9");
    EXPECT_EQ(decodeText(utf8, "application/json"), QStringLiteral("Jos\u00E9"));
    EXPECT_EQ(decodeText(latin1, "application/json"), QStringLiteral("Jos\u00E9"));  // not UTF-8: Latin-1
    EXPECT_EQ(decodeText(utf8, "text/plain; charset=ISO-8859-1"), QStringLiteral("Jos\u00C3\u00A9"));
    EXPECT_EQ(decodeText(utf8, "text/plain; charset=\"utf-8\""), QStringLiteral("Jos\u00E9"));
    EXPECT_EQ(decodeText(utf8, "application/json", true), QStringLiteral("Jos\u00C3\u00A9"));
}

// A server that answers each connection with the bytes it is given, whole
// or one by one, then closes it or not; it counts the requests it read.
class RawServer {
public:
    RawServer() {
        server.listen(QHostAddress::LocalHost, 0);
        // Pending sockets are children of the listener, so they are freed with it and need no
        // delete here.
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // Turns off the joining of small writes; otherwise the bytes of a trickled answer
                // could reach the client in one piece.
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
                    received += socket->readAll();
                    // The answer starts once the blank line after the head is in, without waiting
                    // for the body, whose later bytes are still added to received. The set keeps
                    // those later reads from starting a second answer or counting the request
                    // twice. As received runs on across connections, a second connection is
                    // counted on its first bytes, which is what shows up a resend.
                    if (!received.contains("\r\n\r\n") || answered.contains(socket)) return;
                    answered.insert(socket);
                    ++requests;
                    writeFrom(socket, 0);
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/p").arg(server.serverPort()); }

    QTcpServer server;
    // Left empty, nothing is written: the connection is then closed at once or stays open and
    // silent, depending on closeAfter. Set it before the request is sent, since writeFrom reads it
    // anew at each step.
    QByteArray answer;
    bool closeAfter = true;
    bool trickle = false;  // a byte a write
    QByteArray received;
    int requests = 0;
    QSet<QTcpSocket*> answered;

private:
    // Writes one piece starting at the given offset and schedules itself for the rest; reaching
    // the end of the answer is the step that closes. With trickle, a 4-byte answer takes offsets
    // 0, 1, 2 and 3, and the call at 4 closes. Without it, one write covers everything and the
    // second call closes. The QPointer turns null if the socket has been deleted in the meantime.
    void writeFrom(QPointer<QTcpSocket> socket, qsizetype at) {
        if (!socket) return;
        if (at == answer.size()) {
            if (closeAfter) socket->disconnectFromHost();
            return;
        }
        const qsizetype n = trickle ? 1 : answer.size() - at;
        socket->write(answer.mid(at, n));
        // Hands the bytes to the system now; left in Qt's buffer, they could be merged with the
        // next piece.
        socket->flush();
        // Going back to the event loop between pieces lets the client, which shares this thread,
        // read each one by itself. With the socket as context, the timer does nothing once the
        // socket is gone.
        QTimer::singleShot(0, socket, [this, socket, at, n] { writeFrom(socket, at + n); });
    }
};

TEST(HttpClient, SendOnceReadsEveryAnswerForm) {
    // Between them the rows cover the ways a body can end: a length, chunks, the close of the
    // connection, or a status that has no body. The chunked row carries 5 + 7 = 12 bytes, and its
    // extension and trailer must not show up in the body. The "to the end" row needs closeAfter,
    // which is on by default, because the close is its only end mark.
    const struct {
        const char* name;
        QByteArray answer;
        int status;
        QByteArray body;
    } cases[] = {
        {"length", "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"status\":1}",
         201, R"({"status":1})"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\n{\"sta\r\n7\r\ntus\":1}\r\n0\r\nX-T: 1\r\n\r\n",
         200, R"({"status":1})"},
        {"to the end", "HTTP/1.0 400 Bad Request\r\n\r\n{\"message\":\"no\"}", 400, R"({"message":"no"})"},
        {"interim first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", 200, "{}"},
        {"no body", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
    };
    QNetworkAccessManager nam;
    HttpClient client(nam);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server;
        server.answer = c.answer;
        HttpRequest req;
        req.method = "POST";
        // The escaped space must arrive as %20, as the request line checked below shows.
        req.url = QUrl(server.url() + QStringLiteral("?a=%20b"));
        req.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}};
        req.body = "{\"n\":1}";
        const HttpResponse r = run(client.sendOnce(req));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(server.requests, 1);
        EXPECT_TRUE(server.received.startsWith("POST /p?a=%20b HTTP/1.1\r\nHost: 127.0.0.1:")) << server.received.toStdString();
        EXPECT_TRUE(server.received.contains("\r\nAuthorization: Bearer t\r\n"));
        // The client adds Content-Length and Connection: close itself, after the caller's headers.
        // The body has 7 bytes, and the match at the very end shows that nothing follows it.
        EXPECT_TRUE(server.received.endsWith("Content-Length: 7\r\nConnection: close\r\n\r\n{\"n\":1}"));
    }
}

// Whatever ends the exchange before the whole answer, the request was sent
// once and the caller hears of it.
TEST(HttpClient, SendOnceNeverSendsAgain) {
    // In the cut rows less arrives than was announced: 6 of 12 body bytes, or 4 of a chunk's 5.
    // The limits are passed by a single byte: 64 MiB is 67108864, so 67108865 is refused, and so
    // is the chunk size 4000001, the same number in hex. In the last row the size is 1, so "}"
    // stands where the line end after the chunk must be. Rows with closeAfter off get no help from
    // the server, so the client has to give up by itself.
    const struct {
        const char* name;
        QByteArray answer;
        bool closeAfter;
    } cases[] = {
        {"closed, no byte", "", true},
        {"cut in the head", "HTTP/1.1 200 OK\r\nContent-Le", true},
        {"cut in the body", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"stat", true},
        {"cut in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"st", true},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false},
        {"never answered", "", false},
        // Answers that are not whole, or not to be read, end it at once, not at the time-out.
        {"an interim answer, then closed", "HTTP/1.1 100 Continue\r\n\r\n", true},
        {"a length past 64 MiB", "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n{", false},
        {"a length past 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n{}", false},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}", false},
        {"a chunk past 64 MiB", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4000001\r\n{", false},
        {"a chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{}\r\n0\r\n\r\n",
         false},
    };
    QNetworkAccessManager nam;
    HttpClient client(nam);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server;
        server.answer = c.answer;
        server.closeAfter = c.closeAfter;
        HttpRequest req;
        req.method = "POST";
        req.url = QUrl(server.url());
        // The empty answer that is followed by a close gets the long limit too, since the close
        // has to end it; 300 ms is for the row where neither bytes nor a close ever come.
        req.body = "{}";
        // Only "never answered" may end at its time-out.
        req.timeout = c.answer.isEmpty() && !c.closeAfter ? std::chrono::milliseconds(300) : 10 * kHangWatchdog;
        EXPECT_THROW(run(client.sendOnce(req)), NetworkError);
        QTest::qWait(50);  // a resend would have come by now
        EXPECT_EQ(server.requests, 1);
    }

    // A line break in a header value would start a header of its own. The expected type shows that
    // the value is refused before any connection matters, as a failed connection to this port
    // would give a NetworkError.
    HttpRequest injected;
    injected.url = QUrl(QStringLiteral("http://127.0.0.1:1/"));
    injected.headers = {{"Authorization", "t\r\nX-Evil: 1"}};
    EXPECT_THROW(run(client.sendOnce(injected)), std::invalid_argument);
    HttpRequest file;
    file.url = QUrl(QStringLiteral("file:///etc/passwd"));
    EXPECT_THROW(run(client.sendOnce(file)), std::invalid_argument);
}

// How an exchange ended; shared, so a case that hangs leaves nothing dangling.
struct Ending {
    // Set last, so once it is true the error text is final.
    bool ended = false;
    // Stays empty when the exchange gives a response, so a non-empty text proves that it failed.
    std::string error;
};

// The request and the shared result are taken by value and so live in the coroutine's frame,
// whatever the caller's scope does. The client is only referenced and must outlive the exchange.
// An exception other than NetworkError is not caught here, and then ended stays false.
QCoro::Task<void> sendAndNote(HttpClient& client, HttpRequest request, std::shared_ptr<Ending> out) {
    try {
        co_await client.sendOnce(std::move(request));
    } catch (const NetworkError& e) {
        out->error = e.what();
    }
    out->ended = true;
}

// Cut by abortOpen (an exit past its limit), or by the manager going.
TEST(HttpClient, SendOnceEndsWhenCutOrItsManagerGoes) {
    for (const bool managerGoes : {false, true}) {
        SCOPED_TRACE(managerGoes ? "manager goes" : "abortOpen");
        RawServer server;
        // With no answer set and the connection left open, the server does nothing after reading
        // the request, which leaves the exchange for the test to cut.
        server.closeAfter = false;
        auto nam = std::make_unique<QNetworkAccessManager>();
        HttpClient client(*nam);
        HttpRequest req;
        req.method = "POST";
        req.url = QUrl(server.url());
        auto outcome = std::make_shared<Ending>();
        auto waiting = sendAndNote(client, req, outcome);
        ASSERT_TRUE(eventually([&] { return server.requests == 1; }));
        EXPECT_FALSE(outcome->ended);
        if (managerGoes) nam.reset();
        else client.abortOpen();
        // Unlike the test of send() above, this one allows the event loop some turns before the
        // coroutine ends.
        ASSERT_TRUE(eventually([&] { return outcome->ended; }));
        EXPECT_FALSE(outcome->error.empty());
    }
}



// Every answer form read whole when its bytes come one by one, the
// connection left open after it or closed.
TEST(HttpClient, SendOnceReadsAnswersThatComeByteByByte) {
    // Size A is 10 and 2 more bytes make the 12 of the body; C is 12 in a single chunk, and the
    // Content-Length of 3 beside it must be ignored. Two equal lengths are accepted whatever the
    // case of the header's name, while the differing ones in the test above are refused. Each
    // interim answer has to be skipped, its headers included.
    const struct {
        const char* name;
        QByteArray answer;
        int status;
        QByteArray body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"status\":1}", 200, R"({"status":1})"},
        {"upper-case chunk sizes, extensions",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "A ; name=\"v\"\r\n{\"status\":\r\n2;x\r\n1}\r\n0\r\nX-Trailer: 1\r\n\r\n",
         200, R"({"status":1})"},
        {"chunked over a length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
         "C\r\n{\"status\":1}\r\n0\r\n\r\n", 200, R"({"status":1})"},
        {"the same length twice", "HTTP/1.1 400 Bad\r\ncontent-length: 2\r\nContent-Length: 2\r\n\r\n{}", 400, "{}"},
        {"two interim answers", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: 1\r\n\r\n"
         "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 4\r\n\r\noops", 502, "oops"},
    };
    QNetworkAccessManager nam;
    HttpClient client(nam);
    for (const auto& c : cases) {
        // Left open, the client must see the end of the answer from its framing alone; closed, the
        // close must not spoil an answer already complete.
        for (const bool closeAfter : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (closeAfter ? ", closed" : ", left open"));
            RawServer server;
            server.answer = c.answer;
            server.closeAfter = closeAfter;
            // One byte at a time puts a break at each position, inside the status line, a chunk
            // size or a CR LF pair, so a parser that expects whole lines in one read fails here.
            server.trickle = true;
            HttpRequest req;
            req.method = "POST";
            req.url = QUrl(server.url());
            req.body = "{}";
            req.timeout = 10 * kHangWatchdog;  // only the answer can end it
            const HttpResponse r = run(client.sendOnce(req));
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.body, c.body);
            EXPECT_EQ(server.requests, 1);
        }
    }
}


// An https address on a plain HTTP server: its answer to the greeting is
// no TLS, and the exchange fails rather than waits for its time-out.
TEST(HttpClient, SendOnceOverTlsToAPlainServerFails) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            QObject::connect(socket, &QIODevice::readyRead, socket, [socket] {
                // The client's TLS greeting is thrown away unread; any bytes at all trigger the
                // plain-text reply.
                socket->readAll();
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
    });
    QNetworkAccessManager nam;
    HttpClient client(nam);
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(QStringLiteral("https://127.0.0.1:%1/p").arg(server.serverPort()));
    req.body = "{}";
    // Long enough that the error has to come from the failed handshake and not from the limit.
    req.timeout = 10 * kHangWatchdog;
    EXPECT_THROW(run(client.sendOnce(req)), NetworkError);
}

// abortOpen cuts an exchange in every phase, the connection not yet made
// included: an exit past its limit must not wait for the time-out.
TEST(HttpClient, AbortOpenCutsAnExchangeStillConnecting) {
    // The "at once" rows abort before the event loop has turned since the send, so the connection
    // cannot have been reported yet. The last row first waits for the server to accept, and as the
    // server sends nothing, the handshake is still open when the cut comes.
    const struct {
        const char* name;
        const char* scheme;
        const char* host;
        bool waitForConnection;
    } cases[] = {
        {"by address, at once", "http", "127.0.0.1", false},
        {"by name, at once", "http", "localhost", false},
        {"tls by address, at once", "https", "127.0.0.1", false},
        {"tls, in its handshake", "https", "127.0.0.1", true},
    };
    QNetworkAccessManager nam;
    HttpClient client(nam);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer server;  // accepts, never answers
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        int connections = 0;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (server.nextPendingConnection()) ++connections;
        });
        HttpRequest req;
        req.method = "POST";
        req.url = QUrl(QStringLiteral("%1://%2:%3/p")
                           .arg(QLatin1String(c.scheme), QLatin1String(c.host))
                           .arg(server.serverPort()));
        req.body = "{}";
        req.timeout = 10 * kHangWatchdog;  // only abortOpen can end it
        auto outcome = std::make_shared<Ending>();
        auto waiting = sendAndNote(client, req, outcome);
        // Also stops when the exchange has ended early, so that the next check fails with the
        // error's text instead of after a full wait.
        if (c.waitForConnection) ASSERT_TRUE(eventually([&] { return connections == 1 || outcome->ended; }));
        ASSERT_FALSE(outcome->ended) << outcome->error;
        client.abortOpen();
        EXPECT_TRUE(eventually([&] { return outcome->ended; }));
        EXPECT_FALSE(outcome->error.empty());
    }
}

}  // namespace
}  // namespace tuvek::testing
