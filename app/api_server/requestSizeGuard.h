#pragma once

// Qt's HTTP server keeps a whole request in memory before any handler sees
// it. These limit what one connection can make it hold.

#include <QObject>
#include <QTcpServer>

QT_BEGIN_NAMESPACE
class QTcpSocket;
QT_END_NAMESPACE

namespace tuvek {

// Watches one connection (a child of its socket): counts the bytes that arrive
// while no answer goes out and, past `limit`, answers 413 with
// `refusal` (a complete HTTP answer), reads and drops the rest, and closes the
// connection after a short linger so the client can still read the answer.
class RequestSizeGuard : public QObject {
    Q_OBJECT
public:
    // Must be made before the HTTP server connects to the socket, so it
    // sees each readyRead first.
    RequestSizeGuard(QTcpSocket* socket, qint64 limit, QByteArray refusal);

    // The guard of a socket, or null.
    static RequestSizeGuard* of(const QTcpSocket* socket);

    // A request of this connection reached one of our handlers.
    void requestDispatched();
    // Its answer was written; returns whether no other request awaits one.
    bool answered();
    bool idle() const { return busy_ == 0; }

private:
    void onReadyRead();
    void drain();

    QTcpSocket* socket_;
    qint64 limit_;
    QByteArray refusal_;
    qint64 received_ = 0;
    int busy_ = 0;
    bool refused_ = false;
};

// A TCP server whose connections each get a RequestSizeGuard.
class GuardedTcpServer final : public QTcpServer {
    Q_OBJECT
public:
    GuardedTcpServer(qint64 limit, QByteArray refusal, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    qint64 limit_;
    QByteArray refusal_;
};

}  // namespace tuvek
