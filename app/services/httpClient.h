#pragma once

// The one HTTP client of the app: QNetworkAccessManager on the event loop,
// awaited with QCoro. Certificates are validated the standard way; only http
// and https addresses are fetched.

#include "text/charset.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace tuvek {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;  // in the order they are sent

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HeaderList headers;
    QByteArray body;
    std::chrono::milliseconds timeout{60000};  // whole transfer
};

struct HttpResponse {
    int status = 0;  // the HTTP status; every HTTP answer has one
    QByteArray reason;
    QByteArray contentType;
    HeaderList headers;
    QByteArray body;

    // The body as text, by the charset the reply names; without one, UTF-8 when
    // the bytes are valid UTF-8, else Latin-1 (or always Latin-1 when asked).
    QString text(bool latin1WithoutCharset = false) const;
};

// The first header of that name in any letter case, or nullopt.
std::optional<QByteArray> headerValue(const HeaderList& headers, QByteArrayView name);

// A request that got no HTTP answer (connection refused, DNS, time-out, TLS).
class NetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpClient {
public:
    explicit HttpClient(QNetworkAccessManager& manager) : manager_(manager) {}

    // Answers with any HTTP status; throws NetworkError when there is no answer
    // ("no answer from <host> within 60 s" after the time-out),
    // std::invalid_argument for an address that is not http or https.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // The same for a request that must reach the server at most once: it goes
    // out on a connection of its own and is never sent again, not after a
    // closed or reset connection (where the manager's layer sends it anew
    // unseen), nor to a redirect's target. A connection that ends before the
    // whole answer came throws NetworkError: the server may have it.
    QCoro::Task<HttpResponse> sendOnce(HttpRequest request);

    // Cuts every request still waiting for its answer: each ends with a NetworkError.
    void abortOpen();

private:
    QNetworkAccessManager& manager_;
};


}  // namespace tuvek
