#pragma once

#include "support/qt/printers.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tuvek::testing {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as it arrived: raw target, headers in order, body bytes.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    HeaderList headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when absent
    QByteArray path() const;                          // target without the query
};

// One reply, sent byte for byte: a body is never re-serialised.
struct ScriptedReply {
    int status = 200;
    QByteArray reason = "OK";
    HeaderList headers;  // Content-Length is added
    QByteArray body;
    int delayMs = 0;        // wait before answering
    bool held = false;      // answered only when the test calls releaseHeld()
    bool drop = false;      // close the connection without an answer
    bool reset = false;     // with drop: reset it (RST) instead of closing it
    int cutAfter = -1;      // send this many bytes of the answer, then close

    static ScriptedReply json(int status, const QByteArray& body, int delayMs = 0);
};

// An HTTP/1.1 server on 127.0.0.1 (ephemeral port) running on the test's event
// loop. Routes answer by method and path; each route takes queued replies in
// order and repeats the last one served until another is queued; or a handler. A
// path ending in "*" routes every path that begins with the rest, unless an
// exact route matches. Unrouted requests get 404.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    FakeHttpServer();
    ~FakeHttpServer() override;
    quint16 port() const { return server_.serverPort(); }
    QString baseUrl() const;

    void enqueue(const QByteArray& method, const QByteArray& path, ScriptedReply reply);
    void handle(const QByteArray& method, const QByteArray& path,
                std::function<ScriptedReply(const RecordedRequest&)> handler);

    // Asked first for every request: a reply it gives is sent in place of
    // the route's (a service that refuses calls, say).
    std::function<std::optional<ScriptedReply>(const RecordedRequest&)> before;

    QList<RecordedRequest> requests;     // in arrival order
    QList<RecordedRequest> requestsTo(const QByteArray& path) const;
    int inFlight = 0;                    // requests received and not yet answered
    // Sends every held reply, in arrival order.
    void releaseHeld();
    int peakInFlight = 0;

private:
    struct Route {
        std::deque<ScriptedReply> queue;
        bool frontServed = false;  // the last reply, kept for repeats until another is queued
        std::function<ScriptedReply(const RecordedRequest&)> handler;
    };
    void onConnection();
    void onData(class QTcpSocket* socket);
    ScriptedReply replyFor(const RecordedRequest& request);

    QTcpServer server_;
    QMap<QByteArray, Route> routes_;  // "METHOD path"
    QMap<class QTcpSocket*, QByteArray> buffers_;
    std::vector<std::function<void()>> held_;
};

}  // namespace tuvek::testing
