#include "api_server/requestSizeGuard.h"

#include <QTcpSocket>
#include <QTimer>

namespace tuvek {

namespace {
// How long a refused connection keeps reading before it closes: closing with
// unread data would reset the connection and the client could lose the answer.
constexpr int kRefusedLingerMs = 2000;
}  // namespace

RequestSizeGuard::RequestSizeGuard(QTcpSocket* socket, qint64 limit, QByteArray refusal)
    : QObject(socket), socket_(socket), limit_(limit), refusal_(std::move(refusal)) {
    connect(socket, &QTcpSocket::readyRead, this, &RequestSizeGuard::onReadyRead);
    // An answer going out means the request before it was read whole, whoever
    // answered it (a route added beside ours included).
    connect(socket, &QTcpSocket::bytesWritten, this, [this] { received_ = 0; });
}

RequestSizeGuard* RequestSizeGuard::of(const QTcpSocket* socket) {
    return socket ? socket->findChild<RequestSizeGuard*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void RequestSizeGuard::requestDispatched() {
    received_ = 0;
    ++busy_;
}

bool RequestSizeGuard::answered() {
    if (busy_ > 0) --busy_;
    return busy_ == 0;
}

void RequestSizeGuard::onReadyRead() {
    if (refused_) {
        drain();
        return;
    }
    // The server reads everything at each readyRead, so what is unread now is new.
    received_ += socket_->bytesAvailable();
    if (received_ <= limit_) return;
    refused_ = true;
    drain();
    socket_->write(refusal_);
    socket_->flush();
    QTimer::singleShot(kRefusedLingerMs, socket_, [socket = socket_] { socket->disconnectFromHost(); });
}

void RequestSizeGuard::drain() {
    socket_->readAll();
    // The server reads inside a transaction, which would keep every byte.
    if (socket_->isTransactionStarted()) socket_->commitTransaction();
}

GuardedTcpServer::GuardedTcpServer(qint64 limit, QByteArray refusal, QObject* parent)
    : QTcpServer(parent), limit_(limit), refusal_(std::move(refusal)) {}

void GuardedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    new RequestSizeGuard(socket, limit_, refusal_);
    addPendingConnection(socket);
}

}  // namespace tuvek
