/*
 * Fetches an image over HTTP and decodes it, turning a refused address, a status other than 200,
 * undecodable bytes or a standard exception into the same null QImage.
 */
#include "documents/logo.h"

#include "services/httpClient.h"

#include <QDebug>
#include <QUrl>

namespace tuvek {

// `url` is taken by value because the coroutine needs it after the caller's expression has ended;
// `http` is only referenced and must outlive the task.
QCoro::Task<QImage> fetchLogo(HttpClient& http, QString url) {
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (url.isEmpty() || !address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) co_return QImage();
    try {
        HttpRequest request;
        request.url = address;
        const HttpResponse response = co_await http.send(std::move(request));
        if (response.status != 200) co_return QImage();
        co_return QImage::fromData(response.body);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("logo: ") + QString::fromUtf8(e.what());
    }
    co_return QImage();
}

}  // namespace tuvek
