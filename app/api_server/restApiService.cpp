#include "api_server/restApiService.h"

#include "api_server/intakeQueue.h"
#include "api_server/requestSizeGuard.h"
#include "api_server/restHandlers.h"
#include "integration/engine/oauth/redirectRelay.h"
#include "runtime/namedAwaiter.h"
#include "text/isoTime.h"

#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <coroutine>
#include <cstdio>
#include <exception>
#include <string>

namespace tuvek {

namespace {

// Room for the request line and headers above the body limit.
constexpr qint64 kHeaderAllowance = 1024 * 1024;

constexpr const char* kPingPath = "/api/v1/ping";
constexpr const char* kCreatePath = "/api/v1/create/invoice";

// The request target as the browser sent it: path and query, encoded.
QByteArray targetOf(const QHttpServerRequest& request) {
    return request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
}

// A GET for a path of no route, carrying an authorization response: the
// browser coming back from a provider that chose the path itself.
bool looksLikeRedirect(const QHttpServerRequest& request) {
    if (request.method() != QHttpServerRequest::Method::Get) return false;
    const QString path = request.url().path();
    if (path == QLatin1String(kPingPath) || path == QLatin1String(kCreatePath)) return false;
    const QueryMap query = decodeQuery(targetOf(request));
    return query.contains(QStringLiteral("code")) || query.contains(QStringLiteral("error"));
}

// The answer of a connection that sends more than a request may hold.
QByteArray refusalAnswer() {
    const RestReply reply = tooLargeReply();
    return "HTTP/1.1 413 Payload Too Large\r\nContent-type: " + reply.contentType +
           "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
           reply.body;
}

const char* methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

// What the answer of one request needs besides the reply.
struct Exchange {
    QPointer<QTcpSocket> socket;
    const char* method = "";
    QString path;
    bool head = false;
    bool close = false;  // the client wants the connection closed after the answer
    quint64 place = 0;   // among the requests of its connection
    QElapsedTimer timer;
};

Exchange exchangeOf(const QHttpServerRequest& request, QTcpSocket* socket) {
    Exchange x;
    x.timer.start();
    x.socket = socket;
    x.method = methodName(request.method());
    x.path = request.url().path();
    x.head = request.method() == QHttpServerRequest::Method::Head;
    if (auto* guard = RequestSizeGuard::of(socket)) {
        x.close = guard->closeWanted();
        x.place = guard->requestDispatched();
    }
    return x;
}

RestRequest restRequestOf(const QHttpServerRequest& request) {
    const auto headers = request.headers();
    RestRequest r;
    r.userKey = headerValue(headers, "user-key");
    r.userSecret = headerValue(headers, "user-secret");
    r.contentType = headerValue(headers, "content-type").value_or(QByteArray());
    r.body = request.body();
    return r;
}

// co_await'ed until every earlier request of the exchange's connection has
// been answered (or the connection is gone).
class AnswerTurn : public NamedAwaiter<AnswerTurn> {
public:
    explicit AnswerTurn(const Exchange& x) : guard_(RequestSizeGuard::of(x.socket.data())), place_(x.place) {}
    bool await_ready() const { return !guard_ || guard_->isTurn(place_); }
    void await_suspend(std::coroutine_handle<> handle) {
        guard_->waitTurn(place_, handle);
    }
    void await_resume() const {}

private:
    QPointer<RequestSizeGuard> guard_;
    quint64 place_;
};

}  // namespace

struct RestApiService::Instance : std::enable_shared_from_this<RestApiService::Instance> {
    std::unique_ptr<QHttpServer> http;
    std::shared_ptr<IntakeQueue> queue;
    std::shared_ptr<CreateRequests> creates;  // the service's
    IntakeConsole console;
    RedirectRelay* relay = nullptr;  // while it serves `port`
    QPointer<WorkTracker> work;      // the service's; the instance may outlive it
    quint16 port = 0;
    int inFlight = 0;
    bool stopping = false;

    // Stops taking the sign-ins' redirects; once only.
    void stopRelaying() {
        if (relay) relay->setServing(port, false);
        relay = nullptr;
    }

    // The one place where a reply becomes bytes on the connection.
    void answer(QHttpServerResponder& responder, const Exchange& x, const RestReply& reply) {
        if (console) {
            char elapsed[32];
            std::snprintf(elapsed, sizeof elapsed, "%.3f ms", static_cast<double>(x.timer.nsecsElapsed()) / 1e6);
            console(dateTimeText(nowLocal()) + "  " + elapsed + "  " + x.method + "  " + std::to_string(reply.status) +
                    "  " + x.path.toStdString());
            if (!reply.error.empty()) console("Error: " + reply.error);
        }
        QTcpSocket* socket = x.socket.data();
        auto* guard = RequestSizeGuard::of(socket);
        // The client may have gone while the answer was awaited.
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
            if (guard) guard->answered();
            return;
        }
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        responder.writeHeader(QByteArrayLiteral("Content-type"), reply.contentType);
        responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(reply.body.size()));
        if (x.close) responder.writeHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
        responder.writeBody(x.head ? QByteArray() : reply.body);
        // Sent now rather than on a later turn of the loop, when the socket
        // reports it can take bytes: one wake and one poll less per answer.
        socket->flush();
        const bool idle = !guard || guard->answered();
        if ((stopping || x.close) && idle) socket->disconnectFromHost();
    }

    void answerPing(const QHttpServerRequest& request, QHttpServerResponder responder) {
        Exchange x = exchangeOf(request, responder.socket());
        RestReply reply;
        try {
            reply = pingReply(*queue, restRequestOf(request));
        } catch (const std::exception& e) {
            reply = internalErrorReply(e.what());
        }
        answerInTurn(shared_from_this(), std::move(responder), std::move(x), std::move(reply));
    }

    // Hands a sign-in's redirect to the sign-in: only from this machine, and
    // only while one waits.
    bool takeRedirect(const QHttpServerRequest& request) {
        return relay && request.remoteAddress().isLoopback() && relay->deliver(port, targetOf(request));
    }

    void answerRedirect(const QHttpServerRequest& request, QHttpServerResponder responder) {
        Exchange x = exchangeOf(request, responder.socket());
        const RestReply reply = takeRedirect(request) ? redirectReply() : notFoundReply();
        answerInTurn(shared_from_this(), std::move(responder), std::move(x), reply);
    }

    // Also the redirect of a sign-in whose provider sends the browser back on
    // a path of its own choosing, as the one-shot listener would take it.
    void answerMissing(const QHttpServerRequest& request, QHttpServerResponder responder) {
        Exchange x = exchangeOf(request, responder.socket());
        const RestReply reply =
            looksLikeRedirect(request) && takeRedirect(request) ? redirectReply() : notFoundReply();
        answerInTurn(shared_from_this(), std::move(responder), std::move(x), reply);
    }

    // Once the answers of the connection's earlier requests are out: at once
    // when there are none (the task runs to its end before it returns). Not
    // awaited from a route, as answerCreate.
    static QCoro::Task<void> answerInTurn(std::shared_ptr<Instance> self, QHttpServerResponder responder, Exchange x,
                                         RestReply reply) {
        const auto busy = self->work ? self->work->begin() : nullptr;
        ++self->inFlight;
        AnswerTurn turn(x);
        co_await turn;
        self->answer(responder, x, reply);
        --self->inFlight;
        self->releaseIfDrained();
    }

    // Not awaited: owns what it uses after its first wait (the instance, the
    // responder) and lets nothing escape.
    static QCoro::Task<void> answerCreate(std::shared_ptr<Instance> self, QHttpServerResponder responder,
                                          Exchange x, RestRequest request) {
        const auto busy = self->work ? self->work->begin() : nullptr;
        ++self->inFlight;
        RestReply reply;
        try {
            reply = co_await createInvoiceReply(*self->queue, *self->creates, std::move(request));
        } catch (const std::exception& e) {
            reply = internalErrorReply(e.what());
        } catch (...) {
            reply = internalErrorReply("unknown failure while answering");
        }
        co_await answerInTurn(self, std::move(responder), std::move(x), std::move(reply));
        --self->inFlight;
        self->releaseIfDrained();
    }

    void releaseIfDrained() {
        if (stopping && inFlight == 0 && http) http.release()->deleteLater();
    }
};

RestApiService::RestApiService(store::Store& store, CreateInvoice& queue, quint16 port, IntakeConsole console,
                               QObject* parent)
    : QObject(parent), store_(store), queue_(queue), port_(port), console_(std::move(console)),
      creates_(std::make_shared<CreateRequests>()) {}

RestApiService::~RestApiService() {
    if (current_) {
        current_->stopRelaying();
        draining_.push_back(std::move(current_));
    }
    for (auto& instance : draining_) {
        instance->queue->close();
        instance->http.reset();
    }
}

bool RestApiService::startServer() {
    if (current_) return true;
    std::erase_if(draining_, [](const auto& instance) { return !instance->http; });

    auto instance = std::make_shared<Instance>();
    instance->console = console_;
    instance->work = &work_;
    instance->creates = creates_;
    instance->queue = std::make_shared<IntakeQueue>(store_, queue_);
    instance->http = std::make_unique<QHttpServer>();
    Instance* raw = instance.get();  // the routes live inside the instance's server
    using Method = QHttpServerRequest::Method;
    instance->http->route(QString::fromLatin1(kPingPath), Method::Get | Method::Head,
                          [raw](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                              raw->answerPing(request, std::move(responder));
                          });
    instance->http->route(QString::fromLatin1(kCreatePath), Method::Post,
                          [raw](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                              Exchange x = exchangeOf(request, responder.socket());
                              Instance::answerCreate(raw->shared_from_this(), std::move(responder), std::move(x),
                                                     restRequestOf(request));
                          });
    instance->http->route(QString::fromLatin1(RedirectRelay::kPath), Method::Get,
                          [raw](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                              raw->answerRedirect(request, std::move(responder));
                          });
    instance->http->setMissingHandler([raw](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        raw->answerMissing(request, std::move(responder));
    });

    auto* tcp = new GuardedTcpServer(kMaxRequestBody + kHeaderAllowance, kMaxRequestBody, refusalAnswer(),
                                     readTimeoutMs_);
    if (!tcp->listen(QHostAddress::AnyIPv4, port_)) {
        if (console_)
            console_(std::string(kServerStartError) + "REST intake cannot listen on port " + std::to_string(port_) +
                     ": " + tcp->errorString().toStdString());
        delete tcp;
        return false;
    }
    instance->http->bind(tcp);
    if (relay_) {
        instance->relay = relay_;
        instance->port = tcp->serverPort();
        relay_->setServing(instance->port, true);
    }
    current_ = std::move(instance);
    return true;
}

void RestApiService::stopServer() {
    if (!current_) return;
    std::shared_ptr<Instance> instance = std::move(current_);
    instance->stopping = true;
    instance->stopRelaying();
    for (QTcpServer* tcp : instance->http->servers()) {
        tcp->close();
        for (QTcpSocket* socket : tcp->findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly)) {
            auto* guard = RequestSizeGuard::of(socket);
            if (!guard || guard->idle()) socket->disconnectFromHost();
        }
    }
    instance->releaseIfDrained();
    if (instance->http) draining_.push_back(std::move(instance));
}

quint16 RestApiService::serverPort() const {
    if (!current_) return 0;
    const auto servers = current_->http->servers();
    return servers.isEmpty() ? 0 : servers.first()->serverPort();
}

QHttpServer* RestApiService::httpServer() const { return current_ ? current_->http.get() : nullptr; }

}  // namespace tuvek
