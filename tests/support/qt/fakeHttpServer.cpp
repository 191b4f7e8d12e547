/*
 * Answers HTTP requests on a loopback port from replies the test has scripted. Bytes from each
 * connection gather in buffers_ until a whole request is there; it is then recorded, replyFor()
 * chooses the answer, and that goes out at once, after a delay or on releaseHeld(). Everything
 * runs on one event loop without locks, so that loop must turn for a client to be answered.
 */
#include "support/qt/fakeHttpServer.h"

#include <sys/socket.h>

#include <QPointer>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace tuvek::testing {

// The first match in arrival order wins when a header was sent twice.
QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

QByteArray RecordedRequest::path() const {
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

ScriptedReply ScriptedReply::json(int status, const QByteArray& body, int delayMs) {
    ScriptedReply r;
    r.status = status;
    // Only 200 gets its usual phrase: json(201, ...) sends "201 Status".
    r.reason = status == 200 ? "OK" : "Status";
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    r.delayMs = delayMs;
    return r;
}

FakeHttpServer::FakeHttpServer() {
    connect(&server_, &QTcpServer::newConnection, this, &FakeHttpServer::onConnection);
    // Port 0 lets the system pick a free port, so servers in parallel test runs do not collide.
    if (!server_.listen(QHostAddress::LocalHost, 0)) qFatal("fake server cannot listen");
}

FakeHttpServer::~FakeHttpServer() {
    // The sockets go with the server; their signals must not reach a half-destroyed object.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) socket->disconnect(this);
}

QString FakeHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void FakeHttpServer::enqueue(const QByteArray& method, const QByteArray& path, ScriptedReply reply) {
    Route& route = routes_[method + ' ' + path];
    // The front was already sent and stayed only for repeats. With A served and B queued now, A
    // goes and the next request gets B, not A once more.
    if (route.frontServed) {
        route.queue.pop_front();
        route.frontServed = false;
    }
    route.queue.push_back(std::move(reply));
}

void FakeHttpServer::handle(const QByteArray& method, const QByteArray& path,
                            std::function<ScriptedReply(const RecordedRequest&)> handler) {
    // A handler takes precedence over the route's queue, whose replies then stay unserved.
    routes_[method + ' ' + path].handler = std::move(handler);
}

QList<RecordedRequest> FakeHttpServer::requestsTo(const QByteArray& path) const {
    QList<RecordedRequest> out;
    for (const auto& r : requests)
        if (r.path() == path) out.push_back(r);
    return out;
}

void FakeHttpServer::onConnection() {
    // Several clients may be waiting by the time the signal is handled, so take them all.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            // The socket is still emitting this signal, so it cannot be deleted right here.
            socket->deleteLater();
        });
    }
}

ScriptedReply FakeHttpServer::replyFor(const RecordedRequest& request) {
    if (before)
        if (std::optional<ScriptedReply> instead = before(request)) return *instead;
    auto it = routes_.find(request.method + ' ' + request.path());
    if (it == routes_.end()) {
        // A route whose path ends in "*" takes every path that starts with the rest.
        const QByteArray key = request.method + ' ' + request.path();
        // There is no break: among several matches the last in key order wins. For /a/b/c, "GET
        // /a/b*" beats "GET /a*" because '*' sorts before '/'.
        for (auto r = routes_.begin(); r != routes_.end(); ++r)
            if (r.key().endsWith('*') && key.startsWith(r.key().chopped(1))) it = r;
    }
    if (it == routes_.end()) {
        ScriptedReply r;
        r.status = 404;
        r.reason = "Not Found";
        return r;
    }
    Route& route = it.value();
    if (route.handler) return route.handler(request);
    if (route.queue.empty()) {
        ScriptedReply r;
        r.status = 500;
        r.reason = "No reply scripted";
        return r;
    }
    ScriptedReply r = route.queue.front();
    // With A and B queued, A is removed as it is served, but B stays at the front and is marked,
    // so a third request gets B again.
    if (route.queue.size() > 1)
        route.queue.pop_front();
    else
        route.frontServed = true;
    return r;
}

void FakeHttpServer::onData(QTcpSocket* socket) {
    // Work on a copy: answering may drop the connection, which removes its buffer.
    QPointer<QTcpSocket> alive(socket);
    QByteArray buf = buffers_.take(socket) + socket->readAll();
    // Runs on every return and saves an incomplete request for the next read. A closed socket is
    // left out, since its disconnected handler has already run and nothing would remove the entry.
    const auto keepRest = qScopeGuard([&] {
        if (alive && alive->state() == QAbstractSocket::ConnectedState) buffers_[socket] = buf;
    });
    // One read may bring several requests or only part of one.
    for (;;) {
        if (!alive) return;
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0) return;
        RecordedRequest req;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.target = first.value(1);
        qsizetype length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const int colon = line.indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = line.left(colon);
            const QByteArray value = line.mid(colon + 1).trimmed();
            req.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
        }
        // With the blank line found at 50 and a length of 10, 64 bytes are needed. Until then
        // nothing is recorded, and the next read parses the headers afresh.
        if (buf.size() < end + 4 + length) return;
        req.body = buf.mid(end + 4, length);
        buf.remove(0, end + 4 + length);
        requests.append(req);

        const ScriptedReply reply = replyFor(req);
        ++inFlight;
        peakInFlight = std::max(peakInFlight, inFlight);
        QPointer<QTcpSocket> guard(socket);
        // May run long after this call, so it holds the socket weakly and its own copy of the
        // reply. The count drops first, even when the client has gone.
        auto answer = [this, guard, reply] {
            --inFlight;
            if (!guard) return;
            if (reply.drop) {
                if (reply.reset) {
                    // A linger of zero makes the close a reset.
                    const linger now{1, 0};
                    ::setsockopt(static_cast<int>(guard->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now,
                                 sizeof now);
                }
                guard->abort();
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
            for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
            // The length is that of the full body even when cutAfter shortens the answer, so the
            // client can tell that bytes are missing.
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
            // The cut counts from the status line, not the body: 5 sends just "HTTP/".
            if (reply.cutAfter >= 0) {
                guard->write(out.left(reply.cutAfter));
                guard->flush();
                guard->disconnectFromHost();
                return;
            }
            guard->write(out);
        };
        if (reply.held)
            held_.push_back(answer);
        else if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, answer);
        else
            answer();
    }
}

void FakeHttpServer::releaseHeld() {
    // The list is swapped out first, so a request held while these answers run joins a new list
    // and does not disturb the loop.
    for (auto& answer : std::exchange(held_, {})) answer();
}

}  // namespace tuvek::testing
