/*
 * Supplies the intake tests with a raw HTTP client and with a store they can fill, reopen and
 * inspect. The client functions write request bytes to a loopback socket and cut what comes back
 * into answers, so tests control exactly what is sent and when. They block, and so must run off
 * the thread whose event loop serves them. The fixture half opens the store in the test's
 * directory and builds the queue on top of it, which fixes the order: store before queue when
 * opening, queue before store when closing.
 */
#include "intakeFixture.h"

#include "api_server/restHandlers.h"
#include "models/userAuth.h"
#include "runtime/storeRuntime.h"
#include "store/box.h"
#include "support/intake/intakeStore.h"
#include "support/qt/testHome.h"

#include <QHostAddress>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>

namespace tuvek::testing {

// A missing header and an empty one both give an empty array.
QByteArray RawResponse::header(const QByteArray& name) const {
    return headerValue(headers, name).value_or(QByteArray());
}

namespace {

// A blocking client connection on plain sockets: the client runs on a thread
// of its own, beside the event loop that serves it.
class Connection {
public:
    explicit Connection(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Ten seconds, so that a send or receive on a silent connection cannot block for good.
        timeval timeout{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // errno is read before close, which may overwrite it. Other failures, such as a
            // timeout, leave the connection neither connected nor refused.
            refused_ = errno == ECONNREFUSED;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    bool refused() const { return refused_; }

    // Sends everything; stops early when the server closes or resets.
    void send(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            // One call may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL,
            // writing to a connection the server has closed would raise SIGPIPE and end the test
            // process.
            const ssize_t n = ::send(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0) return;
            done += n;
        }
    }
    // Appends what arrives within `waitMs`; false when the server closed.
    bool receive(QByteArray& buffer, int waitMs) {
        // Does one wait and at most one read, so callers loop. Silence also returns true, with the
        // buffer unchanged; callers tell it from data by the buffer's size.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return true;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, n);
        return true;
    }

private:
    int fd_ = -1;
    bool refused_ = false;
};

// Reads one answer off `connection` into `out`, consuming it from `buffer`.
void readAnswer(Connection& connection, QByteArray& buffer, RawResponse& out, bool headOnly) {
    // True only when bytes arrived, so both silence and a closed connection end the loops below.
    const auto more = [&] {
        const qsizetype before = buffer.size();
        if (!connection.receive(buffer, kHangWatchdogMs)) out.closed = true;
        return buffer.size() > before;
    };
    qsizetype headerEnd = -1;
    while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0)
        if (!more()) break;
    // The headers never became complete: the bytes are kept in raw and no status is set.
    if (headerEnd < 0) {
        out.raw = buffer;
        buffer.clear();
        return;
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // "HTTP/1.1 503 Service Unavailable" split at spaces gives 503 at position 1. A malformed line
    // gives 0 instead of reading out of bounds.
    out.status = lines.value(0).trimmed().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Splits at the first colon, so "Host: localhost:80" keeps "localhost:80" as its value.
        // Lines with no name before the colon are skipped.
        if (colon > 0) out.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    const qsizetype bodyStart = headerEnd + 4;
    // An answer to HEAD may state a length yet has no body; waiting for one would last until the
    // watchdog. Without the header the length is 0.
    const qsizetype length = headOnly ? 0 : out.header("Content-Length").toLongLong();
    while (buffer.size() - bodyStart < length)
        if (!more()) break;
    out.body = buffer.mid(bodyStart, length);
    out.raw = buffer.left(bodyStart + length);
    // Bytes beyond this answer stay in the buffer, as they may be the start of the next one.
    buffer.remove(0, bodyStart + length);
}

}  // namespace

std::vector<RawResponse> rawExchange(quint16 port, const QByteArray& request, const std::vector<QByteArray>& more,
                                     const std::vector<bool>& headOnly) {
    std::vector<RawResponse> answers;
    Connection connection(port);
    if (!connection.connected()) return answers;
    QByteArray buffer;
    std::vector<QByteArray> requests{request};
    requests.insert(requests.end(), more.begin(), more.end());
    // Each request is sent only after the previous answer was read. Requests beyond the end of
    // headOnly count as ordinary ones.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        connection.send(requests[i]);
        RawResponse answer;
        readAnswer(connection, buffer, answer, i < headOnly.size() && headOnly[i]);
        answers.push_back(answer);
        // Status 0 means no readable answer came, so nothing more is sent and the result can be
        // shorter than the list of requests.
        if (answer.status == 0) break;
    }
    // Whatever follows the last answer (bytes a HEAD answer must not have).
    if (!headOnly.empty()) connection.receive(buffer, 200);
    if (!buffer.isEmpty() && !answers.empty()) answers.back().raw += buffer;
    return answers;
}

RawResponse rawExchange1(quint16 port, const QByteArray& request) {
    auto answers = rawExchange(port, request);
    return answers.empty() ? RawResponse{} : answers.front();
}

std::vector<RawResponse> pipelinedExchange(quint16 port, const std::vector<QByteArray>& requests) {
    std::vector<RawResponse> answers;
    Connection connection(port);
    if (!connection.connected()) return answers;
    QByteArray all;
    // All requests leave in one go before any answer is read. The shared buffer then carries
    // surplus bytes from one answer to the next.
    for (const QByteArray& r : requests) all += r;
    connection.send(all);
    QByteArray buffer;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        RawResponse answer;
        readAnswer(connection, buffer, answer, false);
        answers.push_back(answer);
        if (answer.status == 0) break;
    }
    return answers;
}

ReadToEnd sendAndReadToEnd(quint16 port, const QByteArray& request, int idleMs) {
    ReadToEnd out;
    Connection connection(port);
    if (!connection.connected()) return out;
    connection.send(request);
    // The first answer may come late on a busy machine: only the silence after
    // it ends the read.
    int waitMs = std::max(idleMs, kHangWatchdogMs);
    for (;;) {
        const qsizetype before = out.bytes.size();
        if (!connection.receive(out.bytes, waitMs)) {
            out.closed = true;
            break;
        }
        // Nothing came within the wait: the server has gone quiet but kept the connection open, so
        // closed stays unset.
        if (out.bytes.size() == before) break;
        waitMs = idleMs;
    }
    return out;
}

bool connectionRefused(quint16 port) { return Connection(port).refused(); }

quint16 freePort() {
    // The probe closes on return, which frees the port for the caller but does not reserve it.
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

IntakeTest::IntakeTest() {
    openStore();
}

IntakeTest::~IntakeTest() = default;

void IntakeTest::openStore() {
    store = openIntakeStore(dir.path().toStdString(), 7);
    queue = std::make_unique<CreateInvoice>(*store);
}

// The queue refers to the store, so it goes first, and the old store is gone before the same
// directory is opened again. Anything else built on either, such as a running service, must be
// ended before this call.
void IntakeTest::reopenStore() {
    queue.reset();
    store.reset();
    openStore();
}

void IntakeTest::waitForFlushes() {
    auto both = [](store::Box& invoices, store::Box& counter) -> QCoro::Task<void> {
        auto durable = flushed(invoices, counter);
        co_await durable;
    };
    run(both(store->box("invoice"), store->box("invoiceNo")));
}

void IntakeTest::addUser(const std::string& name, const std::string& key, const std::string& secret, bool enabled) {
    auto user = std::make_shared<User>(name, key, secret, enabled);
    store->box("user").put(user->boxKey(), store::Value(user));
}

void IntakeTest::signIn(const std::string& userId) {
    auto user = std::make_shared<UserAuth>();
    user->id = userId;
    store->box("user_auth").put(kAuthorizedUserKey, store::Value(user));
}

// The invoice number is the key in the box. The result is null when there is no such record, so
// tests can use it as a condition.
std::shared_ptr<Invoice> IntakeTest::queued(const std::string& number) const {
    return store->box("invoice").getRecord<Invoice>(number);
}

std::size_t IntakeTest::queuedCount() const { return store->box("invoice").length(); }

// A missing count and one of another type both give nullopt, which keeps "never written" apart
// from 0.
std::optional<std::int64_t> IntakeTest::counter() const {
    const store::Value* v = store->box("invoiceNo").get("count");
    if (!v || !v->getIf<std::int64_t>()) return std::nullopt;
    return *v->getIf<std::int64_t>();
}

IntakeConsole IntakeTest::console() {
    // Captures the list and not the fixture, so every callback handed out adds to the one list
    // consoleHas searches. Each line is copied, as the view need not outlive the call.
    return [lines = lines](std::string_view line) { lines->emplace_back(line); };
}

bool IntakeTest::consoleHas(const std::string& text) const {
    return std::any_of(lines->begin(), lines->end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

}  // namespace tuvek::testing
