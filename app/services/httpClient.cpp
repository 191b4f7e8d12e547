#include "services/httpClient.h"

#include "store/utf8.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace tuvek {

QByteArray charsetOf(const QByteArray& contentType) {
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.size() > 8 && p.first(8).toLower() == "charset=") {
            QByteArray name = p.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = name.mid(1, name.size() - 2);
            return name.toLower();
        }
    }
    return {};
}

bool isLatin1Charset(const QByteArray& name) {
    return name == "iso-8859-1" || name == "latin1" || name == "latin-1" || name == "l1";
}

bool isUsAsciiCharset(const QByteArray& name) { return name == "us-ascii" || name == "ascii"; }

QString decodeText(const QByteArray& bytes, const QByteArray& contentType, bool latin1WithoutCharset) {
    const QByteArray charset = charsetOf(contentType);
    if (charset == "utf-8" || charset == "utf8") return QString::fromUtf8(bytes);
    if (isLatin1Charset(charset) || isUsAsciiCharset(charset)) return QString::fromLatin1(bytes);
    if (!latin1WithoutCharset && store::isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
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
    req.setTransferTimeout(static_cast<int>(request.timeout.count()));
    // Never send credentials to another host behind the caller's back.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        manager_.sendCustomRequest(req, request.method, request.body), [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw NetworkError(reply->errorString().toStdString());
    HttpResponse response;
    response.status = status.toInt();
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    for (const auto& pair : reply->rawHeaderPairs()) response.headers.append(pair);
    response.body = reply->readAll();
    co_return response;
}

}  // namespace tuvek
