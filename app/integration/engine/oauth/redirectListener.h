#pragma once

// The one-shot HTTP listener that takes the browser's redirect after a sign-in.
// It listens on the loopback address only (127.0.0.1, and ::1 where the
// machine has it: browsers may try it first for "localhost"), answers the
// first complete request it receives, whatever it holds, and then stops
// listening.
//
// Threading: the event-loop thread. The owner keeps the object alive while
// listen() is awaited.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QTcpServer;
class QTcpSocket;

namespace tuvek {

using QueryMap = QMap<QString, QString>;

// The listener could not bind its port. The text starts with
// "Failed to create server socket", which the sign-in's failure path looks for.
class ListenerBindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RedirectListener : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kReplyBody = "Authenticated! You can close this tab.\n";

    // Binds `port` (0: any free port) on the loopback addresses. Throws
    // ListenerBindError.
    explicit RedirectListener(quint16 port);
    ~RedirectListener() override;

    quint16 port() const { return port_; }
    bool isListening() const;

    // The decoded query parameters of the first request (empty when it has no
    // query), after that request has been answered with status 200, "content-type"
    // "text/plain" and kReplyBody, and the listener has stopped listening.
    // Throws std::runtime_error when no request arrives within `limit` (none:
    // until giveUp()).
    QCoro::Task<QueryMap> listen(std::optional<std::chrono::milliseconds> limit);
    // Ends the wait as the limit does, when no request has been answered yet.
    void giveUp();

    // Stops listening and drops connections not yet answered.
    void close();

Q_SIGNALS:
    void finished();

private:
    void onConnection(QTcpServer* server);
    void onData(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& target);
    void finish();

    std::unique_ptr<QTcpServer> v4_;
    std::unique_ptr<QTcpServer> v6_;
    quint16 port_ = 0;
    QHash<QTcpSocket*, QByteArray> pending_;  // connections and what they sent so far
    QTimer limit_;
    std::optional<QueryMap> result_;
    bool timedOut_ = false;
    bool done_ = false;
};

// The query of a request target ("/path?a=1&b=x+y") decoded with HTML-form
// rules ("+" is a blank); the first of repeated names wins.
QueryMap decodeQuery(const QByteArray& target);

}  // namespace tuvek
