#include "api_server/requestSizeGuard.h"

#include "runtime/resumeLater.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace tuvek {

namespace {
// How long a refused connection keeps reading before it closes: closing with
// unread data would reset the connection and the client could lose the answer.
constexpr int kRefusedLingerMs = 2000;
// A request head longer than this is no request of ours; the byte limit ends it.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

const QByteArray kTimedOut = []() -> QByteArray {
    const QByteArray body = R"({"success":false,"message":"Request timed out."})";
    return "HTTP/1.1 408 Request Timeout\r\nContent-type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}();

bool hasToken(const QByteArray& list, const char* token) {
    for (const QByteArray& item : list.split(','))
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
    return false;
}
}  // namespace

RequestSizeGuard::RequestSizeGuard(QTcpSocket* socket, qint64 limit, qint64 bodyLimit, QByteArray refusal,
                                   int readTimeoutMs)
    : QObject(socket), socket_(socket), limit_(limit), bodyLimit_(bodyLimit), refusal_(std::move(refusal)), readTimer_(new QTimer(this)) {
    readTimer_->setSingleShot(true);
    readTimer_->setInterval(readTimeoutMs);
    connect(readTimer_, &QTimer::timeout, this, &RequestSizeGuard::timedOut);
    connect(socket, &QTcpSocket::readyRead, this, &RequestSizeGuard::onReadyRead);
    // An answer going out means the request before it was read whole, whoever
    // answered it (a route added beside ours included). The next request may
    // have begun in the same packets: it stays counted, and a client that
    // stops in its middle still times out, counted from this answer.
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (nextRequestBegun()) {
            if (busy_ == 0) readTimer_->start();
            return;
        }
        received_ = 0;
        if (busy_ == 0) readTimer_->stop();
    });
}

RequestSizeGuard* RequestSizeGuard::of(const QTcpSocket* socket) {
    return socket ? socket->findChild<RequestSizeGuard*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

RequestSizeGuard::~RequestSizeGuard() {
    // Answers still waiting for their turn go on and find no connection.
    for (const auto& [place, waiter] : waiting_) resumeLater(waiter);
}

quint64 RequestSizeGuard::requestDispatched() {
    received_ = 0;
    ++busy_;
    readTimer_->stop();
    head_.clear();
    headDone_ = false;
    closeWanted_ = false;
    return dispatchedCount_++;
}

void RequestSizeGuard::waitTurn(quint64 place, std::coroutine_handle<> waiter) { waiting_[place] = waiter; }

bool RequestSizeGuard::answered() {
    if (busy_ > 0) --busy_;
    ++answeredCount_;
    if (auto next = waiting_.find(answeredCount_); next != waiting_.end()) {
        resumeLater(next->second);
        waiting_.erase(next);
    }
    if (busy_ == 0 && refusalHeld_) {
        refusalHeld_ = false;
        writeRefusal();
    }
    return busy_ == 0;
}

void RequestSizeGuard::onReadyRead() {
    if (refused_) {
        drain();
        return;
    }
    // The server reads everything at each readyRead, so what is unread now is new.
    const qint64 arrived = socket_->bytesAvailable();
    if (!headDone_) {
        head_ += socket_->peek(std::min<qint64>(arrived, kMaxHeadBytes - head_.size()));
        readHead();
        if (refused_) return;
    }
    received_ += arrived;
    if (received_ > limit_) {
        refuse();
        return;
    }
    if (received_ > 0) readTimer_->start();
}

void RequestSizeGuard::readHead() {
    const qsizetype end = head_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head_.size() >= kMaxHeadBytes) headDone_ = true;
        return;
    }
    headDone_ = true;
    const QList<QByteArray> lines = head_.left(end).split('\n');
    const QByteArray requestLine = lines.value(0).trimmed();
    bool close = requestLine.endsWith(" HTTP/1.0");
    bool keepAlive = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "connection") {
            if (hasToken(value, "close")) closeWanted_ = true;
            if (hasToken(value, "keep-alive")) keepAlive = true;
        } else if (name == "content-length") {
            bool ok = false;
            const qulonglong length = value.toULongLong(&ok);
            // Refused now: nothing this long would be taken once it arrived.
            const bool digits = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](char c) {
                return c >= '0' && c <= '9';
            });
            if (digits && (!ok || length > static_cast<qulonglong>(bodyLimit_))) {
                refuse();
                return;
            }
        }
    }
    if (close && !keepAlive) closeWanted_ = true;
}

void RequestSizeGuard::refuse() {
    refused_ = true;
    readTimer_->stop();
    drain();
    // Earlier requests still await their answers: the refusal follows them,
    // or the client would take it for the answer to the first of them.
    if (busy_ > 0) {
        refusalHeld_ = true;
        return;
    }
    writeRefusal();
}

void RequestSizeGuard::writeRefusal() {
    if (socket_->state() != QAbstractSocket::ConnectedState) return;
    socket_->write(refusal_);
    socket_->flush();
    QTimer::singleShot(kRefusedLingerMs, socket_, [socket = socket_] { socket->disconnectFromHost(); });
}

bool RequestSizeGuard::nextRequestBegun() const {
    // The server keeps what it read of an unfinished request in a transaction;
    // bytes after a whole request wait in the socket until it reads again.
    return socket_->isTransactionStarted() || socket_->bytesAvailable() > 0;
}

void RequestSizeGuard::timedOut() {
    if (refused_ || busy_ > 0 || (received_ == 0 && !nextRequestBegun())) return;
    refused_ = true;
    drain();
    socket_->write(kTimedOut);
    socket_->disconnectFromHost();
}

void RequestSizeGuard::drain() {
    socket_->readAll();
    // The server reads inside a transaction, which would keep every byte.
    if (socket_->isTransactionStarted()) socket_->commitTransaction();
}

GuardedTcpServer::GuardedTcpServer(qint64 limit, qint64 bodyLimit, QByteArray refusal, int readTimeoutMs,
                                   QObject* parent)
    : QTcpServer(parent), limit_(limit), bodyLimit_(bodyLimit), refusal_(std::move(refusal)), readTimeoutMs_(readTimeoutMs) {}

void GuardedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    new RequestSizeGuard(socket, limit_, bodyLimit_, refusal_, readTimeoutMs_);
    addPendingConnection(socket);
}

}  // namespace tuvek
