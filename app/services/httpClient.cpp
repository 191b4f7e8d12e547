#include "services/httpClient.h"

#include "runtime/namedAwaiter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <coroutine>

namespace tuvek {

namespace {

// Waits until the reply finishes or is destroyed unfinished: its manager
// deletes the replies still open when it goes, without a `finished`, and a
// frame waiting for that alone would never end.
struct ReplyEnd : NamedAwaiter<ReplyEnd> {
    explicit ReplyEnd(QNetworkReply* r) : reply(r) {}
    QPointer<QNetworkReply> reply;
    QMetaObject::Connection finished, destroyed;
    bool await_ready() const { return !reply || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        const auto wake = [this, handle] {
            QObject::disconnect(finished);
            QObject::disconnect(destroyed);
            handle.resume();
        };
        finished = QObject::connect(reply.data(), &QNetworkReply::finished, wake);
        destroyed = QObject::connect(reply.data(), &QObject::destroyed, wake);
    }
    void await_resume() const {}
};

}  // namespace

std::optional<QByteArray> headerValue(const HeaderList& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

QString HttpResponse::text(bool latin1WithoutCharset) const {
    return decodeText(body, contentType, latin1WithoutCharset);
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    const QString scheme = request.url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw std::invalid_argument("Only http and https addresses can be fetched: " +
                                    request.url.toDisplayString().toStdString());
    QNetworkRequest req(request.url);
    for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);
    // Never send credentials to another host behind the caller's back.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    // Guarded: the manager may delete the reply first.
    const QPointer<QNetworkReply> reply = manager_.sendCustomRequest(req, request.method, request.body);
    const auto release = qScopeGuard([&reply] {
        if (reply) reply->deleteLater();
    });
    // Our own time-out, so that it can be told from other aborts.
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, reply.data(), [&timedOut, r = reply.data()] {
        timedOut = true;
        r->abort();
    });
    guard.start(request.timeout);
    ReplyEnd end(reply.data());
    co_await end;
    guard.stop();
    if (!reply) throw NetworkError("the request to " + request.url.host().toStdString() + " was dropped unanswered");

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (timedOut)
            throw NetworkError("no answer from " + request.url.host().toStdString() + " within " +
                               QString::number(static_cast<double>(request.timeout.count()) / 1000.0).toStdString() +
                               " s");
        throw NetworkError(reply->errorString().toStdString());
    }
    HttpResponse response;
    response.status = status.toInt();
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    for (const auto& pair : reply->rawHeaderPairs()) response.headers.append(pair);
    response.body = reply->readAll();
    co_return response;
}

}  // namespace tuvek
