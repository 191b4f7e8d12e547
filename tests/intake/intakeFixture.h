#pragma once

#include "api_server/intakeConsole.h"
#include "models/createInvoice.h"
#include "models/invoice.h"
#include "models/user.h"
#include "store/store.h"
#include "support/qt/printers.h"
#include "support/watchdog.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace tuvek::testing {

// Runs `f` on another thread while the event loop keeps serving (the servers
// under test live on it); returns its result. Fails the test if the client hangs.
template <class F>
auto offLoop(F f) -> decltype(f()) {
    auto future = std::async(std::launch::async, std::move(f));
    const auto ready = [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    if (!QTest::qWaitFor(ready, kHangWatchdogMs)) ADD_FAILURE() << "hung: the client never returned";
    return future.get();
}

// A raw HTTP/1.1 answer as it came off the wire.
struct RawResponse {
    QByteArray raw;   // every byte received
    int status = 0;   // 0 when nothing parseable came
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool closed = false;  // the server closed the connection

    QByteArray header(const QByteArray& name) const;
};

// Sends `request` as it is over a new connection to 127.0.0.1:port and reads
// one answer (by its Content-Length; a HEAD answer has no body), then sends
// each of `more` on the same connection and reads its answer. With `headOnly`
// given, bytes arriving within 200 ms after the last answer are appended to
// its `raw`. Blocking: call it through offLoop.
std::vector<RawResponse> rawExchange(quint16 port, const QByteArray& request, const std::vector<QByteArray>& more = {},
                                     const std::vector<bool>& headOnly = {});
RawResponse rawExchange1(quint16 port, const QByteArray& request);
// Sends all of `requests` at once over a new connection (pipelined) and reads
// as many answers. Blocking.
std::vector<RawResponse> pipelinedExchange(quint16 port, const std::vector<QByteArray>& requests);

// Sends `request` over a new connection and reads until the server closes it
// or, once the answer has begun, nothing arrives for `idleMs`. Blocking.
struct ReadToEnd {
    QByteArray bytes;
    bool closed = false;  // the server closed the connection
};
ReadToEnd sendAndReadToEnd(quint16 port, const QByteArray& request, int idleMs = 10000);

// True when nothing accepts a connection on 127.0.0.1:port. Blocking.
bool connectionRefused(quint16 port);

// A port nothing listens on just now (another program may take it before use).
quint16 freePort();

// An on-disk store of the intake's boxes in a temporary folder.
class IntakeTest : public ::testing::Test {
protected:
    IntakeTest();
    ~IntakeTest() override;

    void addUser(const std::string& name, const std::string& key, const std::string& secret, bool enabled = true);
    void signIn(const std::string& userId);
    std::shared_ptr<Invoice> queued(const std::string& number) const;
    std::size_t queuedCount() const;
    std::optional<std::int64_t> counter() const;

    // Returns once everything written to the boxes "invoice" and "invoiceNo"
    // so far is durable, so answers awaiting that have resumed.
    void waitForFlushes();

    // Closes the store and opens it again from its files, with a new queue.
    void reopenStore();

    IntakeConsole console();
    bool consoleHas(const std::string& text) const;

    QTemporaryDir dir;
    std::unique_ptr<store::Store> store;
    std::unique_ptr<CreateInvoice> queue;  // the app's one invoice queue, over `store`
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();

private:
    void openStore();
};

}  // namespace tuvek::testing
