/*
 * Receives one browser redirect over plain TCP sockets and hands its query to the coroutine
 * awaiting listen(). Bytes are gathered per connection in pending_ until a request head is
 * complete; that request is answered, its query stored in result_, and finish() closes the servers
 * and wakes the waiter. giveUp() takes the same way out without a result, which makes listen()
 * throw. done_ lets only the first of these outcomes count.
 */
#include "integration/engine/oauth/redirectListener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <QCoro/QCoroSignal>

namespace tuvek {

namespace {

// A request head longer than this is not a browser's redirect.
constexpr int kMaxHeadBytes = 16 * 1024;

QString bindErrorText(quint16 port, const QString& reason) {
    return QStringLiteral("Failed to create server socket (port %1): %2").arg(port).arg(reason);
}

}  // namespace

// For example, "/cb?code=a%2Bb&state=x+y#z" gives code "a+b" and state "x y"; the fragment is cut
// off.
QueryMap decodeQuery(const QByteArray& target) {
    QueryMap out;
    const int mark = target.indexOf('?');
    if (mark < 0) return out;
    QByteArray query = target.mid(mark + 1);
    const int fragment = query.indexOf('#');
    if (fragment >= 0) query.truncate(fragment);
    for (QByteArray pair : query.split('&')) {
        if (pair.isEmpty()) continue;
        // This has to precede percent-decoding, or a "+" sent as %2B would turn into a blank as
        // well.
        pair.replace('+', ' ');
        // Only the first "=" separates, so "a=b=c" gives the value "b=c"; a pair without "=" is
        // kept with an empty value.
        const int eq = pair.indexOf('=');
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(eq < 0 ? pair : pair.left(eq)));
        const QString value = eq < 0 ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)));
        if (!out.contains(name)) out.insert(name, value);
    }
    return out;
}

RedirectListener::RedirectListener(quint16 port) {
    v4_ = std::make_unique<QTcpServer>();
    if (!v4_->listen(QHostAddress::LocalHost, port))
        throw ListenerBindError(bindErrorText(port, v4_->errorString()).toStdString());
    // For port 0 this is the number the system chose; the IPv6 server must bind the same one,
    // since the redirect address names a single port.
    port_ = v4_->serverPort();
    v6_ = std::make_unique<QTcpServer>();
    if (!v6_->listen(QHostAddress::LocalHostIPv6, port_)) {
        // Someone else answering on ::1 would take the redirect meant for us.
        if (v6_->serverError() == QAbstractSocket::AddressInUseError)
            throw ListenerBindError(bindErrorText(port_, v6_->errorString()).toStdString());
        v6_.reset();  // no IPv6 loopback here
    }
    for (QTcpServer* server : {v4_.get(), v6_.get()}) {
        if (!server) continue;
        connect(server, &QTcpServer::newConnection, this, [this, server] { onConnection(server); });
    }
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, &RedirectListener::giveUp);
}

RedirectListener::~RedirectListener() { close(); }

bool RedirectListener::isListening() const { return v4_ && v4_->isListening(); }

void RedirectListener::close() {
    for (auto* server : {v4_.get(), v6_.get()})
        if (server) server->close();
    limit_.stop();
    // The keys are copied and the hash emptied first, because abort() can emit disconnected, whose
    // handler changes pending_.
    const auto sockets = pending_.keys();
    pending_.clear();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void RedirectListener::onConnection(QTcpServer* server) {
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (done_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A pending connection is by default a child of its server; as a child of the listener it
        // no longer depends on that server.
        socket->setParent(this);
        // The entry must exist before any data is handled, since onData() ignores sockets that are
        // not in pending_.
        pending_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Only a socket still in pending_ is deleted here; one removed earlier is disposed of
            // by the code that removed it.
            if (pending_.remove(socket)) socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected may raise no further signal, so they
        // are read now.
        if (socket->bytesAvailable() > 0) onData(socket);
    }
}

void RedirectListener::onData(QTcpSocket* socket) {
    if (done_ || !pending_.contains(socket)) return;
    QByteArray& head = pending_[socket];
    head += socket->readAll();
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        // A head of more than 16384 bytes without its closing blank line costs only this
        // connection; the listener goes on waiting for another.
        if (head.size() > kMaxHeadBytes) {
            pending_.remove(socket);
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    // Request line: METHOD SP target SP version.
    const QList<QByteArray> parts = head.left(head.indexOf("\r\n")).split(' ');
    // "GET /cb?code=1 HTTP/1.1" gives "/cb?code=1". A line without a target counts as "/", which
    // still ends the wait, with an empty query.
    const QByteArray target = parts.size() >= 2 ? parts.at(1) : QByteArray("/");
    // `head` refers into pending_, so the entry goes only after the target has been copied out. It
    // must be gone before answer() reaches close(), which aborts every socket still listed, reply
    // unsent.
    pending_.remove(socket);
    answer(socket, target);
}

void RedirectListener::answer(QTcpSocket* socket, const QByteArray& target) {
    result_ = decodeQuery(target);
    const QByteArray body(kReplyBody);
    socket->write("HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\ncontent-length: " + QByteArray::number(body.size()) +
                  "\r\nconnection: close\r\n\r\n" + body);
    socket->flush();
    // The answered connection lives on alone until its bytes are out.
    socket->disconnect(this);
    // Without a parent, the socket survives the destruction of the listener.
    socket->setParent(nullptr);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Bounds the wait for a browser that never closes its side; with the socket as context, the
    // timer lapses if the socket is deleted sooner.
    QTimer::singleShot(5000, socket, [socket] { socket->abort(); socket->deleteLater(); });
    socket->disconnectFromHost();
    finish();
}

void RedirectListener::finish() {
    if (done_) return;
    done_ = true;
    close();
    // Queued: the awaiting coroutine may drop this object when it resumes.
    QTimer::singleShot(0, this, [this] { Q_EMIT finished(); });
}

void RedirectListener::giveUp() {
    // An expiry after the answer must not set timedOut_, or listen() would throw away a redirect
    // already received.
    if (done_) return;
    timedOut_ = true;
    finish();
}

QCoro::Task<QueryMap> RedirectListener::listen(std::optional<std::chrono::milliseconds> limit) {
    // finished is emitted once, so awaiting it after the outcome is settled could wait forever.
    if (!done_) {
        if (limit) limit_.start(*limit);
        co_await qCoro(this, &RedirectListener::finished);
    }
    if (timedOut_ || !result_)
        throw std::runtime_error("The sign-in was not completed in the browser in time; it was given up.");
    co_return *result_;
}

}  // namespace tuvek
