#pragma once

// The gRPC intake: service "invoice.InvoiceService" (CreateInvoice, Ping) on
// every IPv4 address, plaintext HTTP/2. gRPC++ runs calls on its own threads;
// each CreateInvoice is handed to the Qt event loop, done there, and finished
// from its result. The Qt thread never waits for the gRPC server.

#include "api_server/intakeConsole.h"
#include "runtime/workTracker.h"

#include <QObject>

#include <memory>
#include <thread>

namespace tuvek::store {
class Store;
}

namespace tuvek {

class CreateInvoice;

class ApiService : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 50051;

    // `store` (with the boxes "invoice", "invoiceNo" and "user") and `queue`,
    // the app's invoice queue over it, must outlive this object; so must the
    // QCoreApplication. Port 0 takes a free port.
    ApiService(store::Store& store, CreateInvoice& queue, quint16 port, IntakeConsole console,
               QObject* parent = nullptr);
    // Calls still waiting for the event loop are ended with UNAVAILABLE, then
    // the server is shut down (briefly blocking).
    ~ApiService() override;

    // Builds a new server (a stopped one cannot restart) and listens on
    // 0.0.0.0:port, at once, or as soon as the previous server has shut down.
    // When it cannot (port taken), prints kServerStartError and the reason.
    // Does nothing while serving.
    void startServer();
    // Returns at once: the server stops listening and is shut down on a worker
    // thread once its calls are answered (the event loop keeps answering them).
    void stopServer();

    // Completes once no shutdown and no call on the event loop is in flight,
    // or after `limit`; true when none is.
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit) { return work_.whenIdle(limit); }

    bool isServing() const { return running_ != nullptr; }
    bool isShuttingDown() const { return shutdownThread_.joinable(); }
    quint16 serverPort() const;  // the bound port; 0 when not serving

    struct Running;
    struct CallBook;

signals:
    // Serving began or failed to begin, or a shutdown ended.
    void stateChanged();

private:
    void bind();
    void beginShutdown();
    void shutdownDone();

    store::Store& store_;
    CreateInvoice& queue_;
    quint16 port_;
    IntakeConsole console_;
    std::unique_ptr<Running> running_;
    std::shared_ptr<CallBook> shuttingDown_;  // the calls of the server being shut down
    std::thread shutdownThread_;
    bool pendingStart_ = false;
    WorkTracker work_;                // the shutdown and the calls on the event loop
    std::shared_ptr<void> shutdownBusy_;  // held from beginShutdown() to shutdownDone()
};

}  // namespace tuvek
