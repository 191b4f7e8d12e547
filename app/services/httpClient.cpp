#include "services/httpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace tuvek {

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

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        manager_.sendCustomRequest(req, request.method, request.body), [](QNetworkReply* r) { r->deleteLater(); });
    // Our own time-out, so that it can be told from other aborts.
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    guard.start(request.timeout);
    co_await reply.get();
    guard.stop();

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
