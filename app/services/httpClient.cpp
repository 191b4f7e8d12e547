/*
 * Sends HTTP requests from coroutines in two ways and gives each outcome as a response or a thrown
 * error. send goes through the QNetworkAccessManager, while sendOnce writes the request to a
 * socket of its own and feeds the arriving bytes to a small HTTP/1.1 parser. Both refuse other
 * schemes first, run a timer over the exchange and suspend until an end is signalled: completion,
 * an error, the time-out or the destruction of the reply or socket. Replies and sockets are
 * children of the manager, which is how abortOpen finds the exchanges in progress.
 */
#include "services/httpClient.h"

#include "runtime/namedAwaiter.h"
#include "runtime/resumeLater.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTcpSocket>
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
    // A reply that has already finished will not signal again, so waiting for it would hang; it is
    // passed straight through.
    bool await_ready() const { return !reply || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        // The lambda keeps this, so the awaiter has to stay in place in the waiting frame until it
        // is resumed.
        const auto wake = [this, handle] {
            // Both connections are cut before resuming. The resumed frame may end and take this
            // awaiter with it, and the later deletion of the reply would otherwise resume the same
            // handle a second time.
            QObject::disconnect(finished);
            QObject::disconnect(destroyed);
            handle.resume();
        };
        finished = QObject::connect(reply.data(), &QNetworkReply::finished, wake);
        destroyed = QObject::connect(reply.data(), &QObject::destroyed, wake);
    }
    void await_resume() const {}
};

// toDisplayString leaves out a password held in the address, so the message does not carry it.
void requireHttp(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw std::invalid_argument("Only http and https addresses can be fetched: " +
                                    url.toDisplayString().toStdString());
}

std::string droppedText(const HttpRequest& request) {
    return "the request to " + request.url.host().toStdString() + " was dropped unanswered";
}

// The timeout counts milliseconds: 1500 reads "1.5 s" and 30000 reads "30 s".
std::string timeOutText(const HttpRequest& request) {
    return "no answer from " + request.url.host().toStdString() + " within " +
           QString::number(static_cast<double>(request.timeout.count()) / 1000.0).toStdString() + " s";
}

// The bytes of one HTTP/1.1 request that asks the server to close after it.
QByteArray requestBytes(const HttpRequest& request, bool tls) {
    QByteArray target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // The request line needs a path even when the address has none: an empty target becomes "/",
    // and "?x=1" becomes "/?x=1".
    if (target.isEmpty() || target.front() != '/') target.prepend('/');
    QByteArray host = request.url.host(QUrl::FullyEncoded).toUtf8();
    // A colon in the host means an IPv6 address, which needs brackets to keep its colons apart
    // from the one before the port.
    if (host.contains(':')) host = '[' + host + ']';
    const int port = request.url.port();
    // The port is named only when it differs from the scheme's default, so 443 is left out for
    // https but written for http.
    if (port >= 0 && port != (tls ? 443 : 80))
        host += ':' + QByteArray::number(port);
    QByteArray out = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers) {
        // A line break in a header would write a header, or a request, of its own.
        if (name.isEmpty() || name.contains('\r') || name.contains('\n') || name.contains(':') ||
            value.contains('\r') || value.contains('\n'))
            throw std::invalid_argument("A header cannot be sent as it is: " + name.toStdString());
        out += name + ": " + value + "\r\n";
    }
    // A request other than GET states its length even when the body is empty, so the server does
    // not have to guess whether one follows. A GET without a body has no such line.
    if (!request.body.isEmpty() || request.method != "GET")
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out + request.body;
}

// Reads one HTTP/1.1 answer as its bytes arrive: interim 1xx answers are
// passed over; the body ends by its Content-Length, its last chunk, or the
// connection's end when it names neither.
class AnswerReader {
public:
    // The limit is 67108864 bytes and counts everything received, including headers and chunk
    // framing, not just the body.
    static constexpr qsizetype kMaxBytes = 64 << 20;  // an answer larger than this is no answer of ours

    enum class State { more, complete, malformed };

    State add(const QByteArray& bytes) {
        buffer_ += bytes;
        // Checked before parsing, so a server that keeps sending cannot grow the buffer without
        // end.
        if (buffer_.size() > kMaxBytes) return fail("the answer is larger than 64 MiB");
        return step();
    }
    // The connection ended: an answer whose body runs to the end is complete now.
    bool completeAtEnd() {
        if (phase_ == Phase::toEnd) {
            response_.body = buffer_.mid(at_);
            phase_ = Phase::done;
        }
        return phase_ == Phase::done;
    }
    // Moves the response out, so it is to be called once, after the answer is complete.
    HttpResponse take() { return std::move(response_); }
    const std::string& failure() const { return failure_; }

private:
    // An answer starts in head and goes to sized, chunkSize or toEnd, or straight to done.
    // chunkSize and chunkData alternate until a zero size leads to trailer.
    enum class Phase { head, sized, chunkSize, chunkData, trailer, toEnd, done };

    State fail(std::string why) {
        failure_ = std::move(why);
        return State::malformed;
    }

    // Runs as many phases as the buffered bytes allow. A phase that lacks bytes returns more
    // without moving at_, so the next add takes it up again at the same place.
    State step() {
        for (;;) {
            switch (phase_) {
            case Phase::head: {
                const qsizetype end = buffer_.indexOf("\r\n\r\n", at_);
                if (end < 0) return State::more;
                // Splitting at the line feed leaves a carriage return on the lines, which the
                // trimming below removes.
                const QList<QByteArray> lines = buffer_.sliced(at_, end - at_).split('\n');
                at_ = end + 4;
                const QByteArray statusLine = lines.front().trimmed();
                if (!statusLine.startsWith("HTTP/1.")) return fail("the answer is not HTTP");
                const qsizetype space = statusLine.indexOf(' ');
                const qsizetype space2 = statusLine.indexOf(' ', space + 1);
                // In "HTTP/1.1 200 OK" the spaces are at 8 and 12, giving the three characters
                // from 9. Without a reason there is no second space, and the length -1 takes the
                // rest of the line.
                const QByteArray code = statusLine.mid(space + 1, space2 < 0 ? -1 : space2 - space - 1);
                bool ok = false;
                const int status = code.toInt(&ok);
                if (space < 0 || !ok || code.size() != 3 || status < 100) return fail("the answer has no status");
                HttpResponse response;
                response.status = status;
                response.reason = space2 < 0 ? QByteArray() : statusLine.mid(space2 + 1);
                std::optional<qsizetype> length;
                bool chunked = false;
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines[i].trimmed();
                    const qsizetype colon = line.indexOf(':');
                    if (colon <= 0) continue;
                    const QByteArray name = line.left(colon).trimmed();
                    const QByteArray value = line.mid(colon + 1).trimmed();
                    response.headers.append({name, value});
                    if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) response.contentType = value;
                    if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                        chunked = value.toLower().contains("chunked");
                    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                        const qlonglong n = value.toLongLong(&ok);
                        // A repeated Content-Length is accepted when it says the same number; two
                        // different ones leave the body's end undecided, so the answer is refused.
                        if (!ok || n < 0 || (length && *length != n)) return fail("the answer's length is unreadable");
                        length = n;
                    }
                }
                // The phase is still head and at_ is already past this block, so the loop reads
                // the next status line. The interim headers go with the local response.
                if (status < 200) continue;  // interim: the answer follows
                response_ = std::move(response);
                // The order matters: 204 and 304 have no body whatever their headers say, and
                // chunked framing takes precedence over a Content-Length.
                if (status == 204 || status == 304) phase_ = Phase::done;
                else if (chunked) phase_ = Phase::chunkSize;
                else if (length) {
                    // Refused on the announced length, without waiting for the bytes to arrive.
                    if (*length > kMaxBytes) return fail("the answer is larger than 64 MiB");
                    left_ = *length;
                    phase_ = Phase::sized;
                } else {
                    phase_ = Phase::toEnd;
                }
                break;
            }
            case Phase::sized:
                if (buffer_.size() - at_ < left_) return State::more;
                response_.body = buffer_.mid(at_, left_);
                phase_ = Phase::done;
                break;
            case Phase::chunkSize: {
                const qsizetype end = buffer_.indexOf("\r\n", at_);
                if (end < 0) return State::more;
                QByteArray size = buffer_.sliced(at_, end - at_);
                // A chunk size may be followed by extensions after a semicolon; only the
                // hexadecimal number before it counts, so "1A;x=1" is 26.
                if (const qsizetype ext = size.indexOf(';'); ext >= 0) size.truncate(ext);
                bool ok = false;
                const qlonglong n = size.trimmed().toLongLong(&ok, 16);
                // The upper bound also keeps left_ + 2 below from overflowing.
                if (!ok || n < 0 || n > kMaxBytes) return fail("a chunk's size is unreadable");
                at_ = end + 2;
                left_ = n;
                phase_ = n == 0 ? Phase::trailer : Phase::chunkData;
                break;
            }
            case Phase::chunkData:
                // Waits for the chunk and its closing line break together. For "4", a line break,
                // "Wiki" and a line break, at_ stands at 3, six bytes are needed, and at_ moves on
                // to 9.
                if (buffer_.size() - at_ < left_ + 2) return State::more;
                if (buffer_.sliced(at_ + left_, 2) != "\r\n") return fail("a chunk does not end where it says");
                response_.body += buffer_.sliced(at_, left_);
                at_ += left_ + 2;
                phase_ = Phase::chunkSize;
                break;
            case Phase::trailer: {
                // Trailer lines up to an empty one.
                const qsizetype end = buffer_.indexOf("\r\n", at_);
                if (end < 0) return State::more;
                // A line break right at at_ is the empty line that ends the answer; other trailer
                // lines are skipped and not added to the headers.
                if (end == at_) phase_ = Phase::done;
                at_ = end + 2;
                break;
            }
            case Phase::toEnd:
                return State::more;
            case Phase::done:
                return State::complete;
            }
        }
    }

    QByteArray buffer_;
    // Offset in buffer_ of the first byte not yet parsed. Parsed bytes stay in the buffer.
    qsizetype at_ = 0;
    // Body bytes expected in the current phase: the whole Content-Length when sized, or the size
    // of the current chunk.
    qsizetype left_ = 0;
    Phase phase_ = Phase::head;
    HttpResponse response_;
    std::string failure_;
};

// Waits until `end()` is called; resumes from the event loop, never inside
// the socket's signal that called it.
struct ExchangeEnd : NamedAwaiter<ExchangeEnd> {
    bool ended = false;
    std::coroutine_handle<> waiting;
    void end() {
        // Several signals can report the same end; only the first may schedule the resume, since a
        // handle resumed twice would run a frame that has moved on or is gone.
        if (ended) return;
        ended = true;
        if (waiting) resumeLater(std::exchange(waiting, {}));
    }
    // The end may come before anyone waits; ended remembers it, and the wait is then skipped.
    bool await_ready() const { return ended; }
    void await_suspend(std::coroutine_handle<> handle) { waiting = handle; }
    void await_resume() const {}
};

}  // namespace

std::optional<QByteArray> headerValue(const HeaderList& headers, QByteArrayView name) {
    // With repeated headers the first one in the list wins.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

QString HttpResponse::text(bool latin1WithoutCharset) const {
    return decodeText(body, contentType, latin1WithoutCharset);
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    requireHttp(request.url);
    QNetworkRequest req(request.url);
    for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);
    // Never send credentials to another host behind the caller's back.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    // Guarded: the manager may delete the reply first.
    const QPointer<QNetworkReply> reply = manager_.sendCustomRequest(req, request.method, request.body);
    // deleteLater instead of delete, because this frame may be running inside the reply's own
    // finished signal.
    const auto release = qScopeGuard([&reply] {
        if (reply) reply->deleteLater();
    });
    // Our own time-out, so that it can be told from other aborts.
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, reply.data(), [&timedOut, r = reply.data()] {
        // Set before abort, because abort emits finished and can resume the waiting frame before
        // it returns.
        timedOut = true;
        r->abort();
    });
    guard.start(request.timeout);
    ReplyEnd end(reply.data());
    co_await end;
    guard.stop();
    // The guarded pointer is already null when destroyed is emitted, so this is the case where the
    // manager deleted the reply.
    if (!reply) throw NetworkError(droppedText(request));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP status makes it a response, 404 and 500 included. Without one, the flag decides
    // whether the error speaks of the time-out or of the network.
    if (!status.isValid()) {
        if (timedOut) throw NetworkError(timeOutText(request));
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

QCoro::Task<HttpResponse> HttpClient::sendOnce(HttpRequest request) {
    requireHttp(request.url);
    const bool tls = request.url.scheme().toLower() == QLatin1String("https");
    // Built before the socket exists, so a header that cannot be sent throws before a connection
    // is opened.
    const QByteArray out = requestBytes(request, tls);
    // A child of the manager: it goes with it, and abortOpen finds it. Held
    // as a QAbstractSocket: its own destructor still signals through it.
    QPointer<QAbstractSocket> socket =
        tls ? new QSslSocket(&manager_) : static_cast<QAbstractSocket*>(new QTcpSocket(&manager_));
    socket->setObjectName(QStringLiteral("sendOnce"));
    QObject context;  // every connection below ends with this frame
    const auto release = qScopeGuard([&socket] {
        if (!socket) return;
        // Signals are cut before abort, which can emit disconnected. The reader and the other
        // locals declared below are already destroyed when this guard runs, and the lambdas refer
        // to them.
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    });

    AnswerReader reader;
    ExchangeEnd end;
    std::optional<HttpResponse> answer;
    std::string failure;
    // An empty reason means success and takes the reader's response; any other text becomes the
    // error. The first outcome stands and later calls are ignored.
    const auto finish = [&](std::string why) {
        if (end.ended) return;
        if (why.empty()) answer = reader.take();
        else failure = std::move(why);
        end.end();
    };
    const auto read = [&] {
        if (end.ended || !socket || !socket->isOpen()) return;
        switch (reader.add(socket->readAll())) {
        case AnswerReader::State::complete: finish({}); break;
        case AnswerReader::State::malformed: finish(reader.failure()); break;
        case AnswerReader::State::more: break;
        }
    };
    const auto closed = [&] {
        // Bytes may still be waiting in the socket, so they are read before deciding whether the
        // answer is whole.
        read();
        if (end.ended) return;
        if (reader.completeAtEnd()) finish({});
        else finish("the connection to " + request.url.host().toStdString() + " ended before the whole answer came");
    };
    QObject::connect(socket, &QIODevice::readyRead, &context, read);
    QObject::connect(socket, &QAbstractSocket::disconnected, &context, closed);
    QObject::connect(socket, &QObject::destroyed, &context, [&] { finish(droppedText(request)); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &context, [&](QAbstractSocket::SocketError error) {
        // A server closing the connection is a normal end here, since the request asks for it, so
        // closed decides whether the answer is complete.
        if (error == QAbstractSocket::RemoteHostClosedError) closed();
        else if (socket) finish(socket->errorString().toStdString());
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &context, [&] { finish(timeOutText(request)); });
    guard.start(request.timeout);
    const quint16 port = static_cast<quint16>(request.url.port(tls ? 443 : 80));
    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(socket.data());
        // The request is written only after the TLS handshake is done; the plain socket below
        // writes as soon as it is connected.
        QObject::connect(ssl, &QSslSocket::encrypted, &context, [ssl, &out] { ssl->write(out); });
        ssl->connectToHostEncrypted(request.url.host(), port);
    } else {
        QObject::connect(socket, &QAbstractSocket::connected, &context, [s = socket.data(), &out] { s->write(out); });
        socket->connectToHost(request.url.host(), port);
    }
    co_await end;
    guard.stop();
    // Resuming without an answer means that finish was given a reason, which is now in failure.
    if (!answer) throw NetworkError(failure);
    co_return std::move(*answer);
}

void HttpClient::abortOpen() {
    // An abort can resume a waiting send at once, but that frame only schedules its reply's
    // deletion, so it does not free a pointer in this list.
    for (QNetworkReply* reply : manager_.findChildren<QNetworkReply*>()) reply->abort();
    for (QTcpSocket* socket : manager_.findChildren<QTcpSocket*>(QStringLiteral("sendOnce"))) {
        socket->abort();
        socket->deleteLater();  // abort() while still connecting emits nothing; the deletion ends the exchange
    }
}

}  // namespace tuvek
