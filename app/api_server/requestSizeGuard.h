#pragma once

// Qt's HTTP server keeps a whole request in memory before any handler sees
// it. These limit what one connection can make it hold.

#include <QObject>
#include <QTcpServer>

#include <coroutine>
#include <map>

QT_BEGIN_NAMESPACE
class QTcpSocket;
class QTimer;
QT_END_NAMESPACE

namespace tuvek {

// Watches one connection (a child of its socket): counts the bytes that arrive
// while no answer goes out and, past `limit` or as soon as a request declares
// a body longer than `bodyLimit`, answers 413 with `refusal` (a complete HTTP
// answer) after the answers of the requests before it, reads and drops the
// rest, and closes the connection after a short linger so the client can
// still read the answer. A request that stops arriving for `readTimeout`
// is answered 408 and its connection closed. It also reads from each request's
// head whether the client wants the connection closed after the answer.
class RequestSizeGuard : public QObject {
    Q_OBJECT
public:
    // Must be made before the HTTP server connects to the socket, so it
    // sees each readyRead first.
    RequestSizeGuard(QTcpSocket* socket, qint64 limit, qint64 bodyLimit, QByteArray refusal, int readTimeoutMs);

    // The guard of a socket, or null.
    static RequestSizeGuard* of(const QTcpSocket* socket);

    ~RequestSizeGuard() override;

    // A request of this connection reached one of our handlers; returns its
    // place among the connection's requests.
    quint64 requestDispatched();
    // Answers leave in the order their requests came (a client may send the
    // next request before its answer): true once every earlier one was written.
    bool isTurn(quint64 place) const { return place == answeredCount_; }
    // Resumes `waiter` from the event loop once it is the turn of `place` (a
    // later one than now), or when the connection is gone. One per place.
    void waitTurn(quint64 place, std::coroutine_handle<> waiter);
    // The answer of the request whose turn it was is written (or was dropped
    // with its connection); returns whether no other request awaits one.
    bool answered();
    bool idle() const { return busy_ == 0; }
    // The request now being read asked for the connection to close after its
    // answer ("Connection: close", or HTTP/1.0 without keep-alive).
    bool closeWanted() const { return closeWanted_; }

private:
    void onReadyRead();
    void drain();
    void refuse();
    void writeRefusal();
    void readHead();
    void timedOut();
    bool nextRequestBegun() const;

    QTcpSocket* socket_;
    qint64 limit_;
    qint64 bodyLimit_;
    QByteArray refusal_;
    qint64 received_ = 0;
    int busy_ = 0;
    quint64 dispatchedCount_ = 0;
    quint64 answeredCount_ = 0;
    std::map<quint64, std::coroutine_handle<>> waiting_;
    bool refused_ = false;
    bool refusalHeld_ = false;  // written once the earlier requests are answered
    QByteArray head_;  // request line and headers of the request being read
    bool headDone_ = false;
    bool closeWanted_ = false;
    QTimer* readTimer_;
};

// A TCP server whose connections each get a RequestSizeGuard.
class GuardedTcpServer final : public QTcpServer {
    Q_OBJECT
public:
    GuardedTcpServer(qint64 limit, qint64 bodyLimit, QByteArray refusal, int readTimeoutMs, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    qint64 limit_;
    qint64 bodyLimit_;
    QByteArray refusal_;
    int readTimeoutMs_;
};

}  // namespace tuvek
