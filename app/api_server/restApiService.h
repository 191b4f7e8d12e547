#pragma once

// The REST intake: Qt's HTTP server on the app's event loop, on every IPv4
// address, base path "/api/v1": GET and HEAD "/ping", POST "/create/invoice";
// anything else is 404 "Route not found". One console line per request.

#include "api_server/intakeConsole.h"
#include "runtime/workTracker.h"

#include <QObject>

#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QHttpServer;
QT_END_NAMESPACE

namespace tuvek::store {
class Store;
}

namespace tuvek {

class CreateInvoice;
struct CreateRequests;
class RedirectRelay;

class RestApiService : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 8080;

    // `store` (with the boxes "invoice", "invoiceNo", "user", "user_auth")
    // and `queue`, the app's invoice queue over it, must outlive this object.
    // Port 0 takes a free port.
    RestApiService(store::Store& store, CreateInvoice& queue, quint16 port, IntakeConsole console,
                   QObject* parent = nullptr);
    // Closes every connection at once; answers still awaited are dropped.
    ~RestApiService() override;

    // Builds a new server with its routes and listens on 0.0.0.0:port. When it
    // cannot (port taken), prints kServerStartError and the reason and returns
    // false. Does nothing while listening. Boxes it needs that are not open
    // make it answer with an error (IntakeUnavailable), not stay down.
    bool startServer();
    // Stops listening at once, so new connections are refused; idle
    // connections are closed now, busy ones once their answer is written.
    void stopServer();

    // How long a request may stop arriving before it is answered 408 and its
    // connection closed; for servers started after the call.
    void setReadTimeout(int ms) { readTimeoutMs_ = ms; }

    // While listening, this server takes the sign-in redirects for its port:
    // from the loopback address, GET RedirectRelay::kPath, or a GET for a
    // path of no route with "code" or "error" in its query, goes to the
    // sign-in that waits there (any other caller, or none waiting: 404 as any
    // unknown path). For servers started after the call; `relay` must outlive
    // this.
    void setRedirectRelay(RedirectRelay* relay) { relay_ = relay; }

    // Completes once no answer is in flight (of this server or of one stopped
    // and draining), or after `limit`; true when none is.
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit) { return work_.whenIdle(limit); }

    bool isListening() const { return current_ != nullptr; }
    quint16 serverPort() const;  // the bound port; 0 when not listening
    // The listening server, so a benchmark can add a route beside ours; null
    // when not listening.
    QHttpServer* httpServer() const;

    struct Instance;

private:
    store::Store& store_;
    CreateInvoice& queue_;
    quint16 port_;
    IntakeConsole console_;
    int readTimeoutMs_ = 30000;
    RedirectRelay* relay_ = nullptr;
    std::shared_ptr<Instance> current_;
    std::vector<std::shared_ptr<Instance>> draining_;  // stopped, answers in progress
    WorkTracker work_;                                 // answers in flight
    // Shared with the servers it started, which may outlive it.
    std::shared_ptr<CreateRequests> creates_;
};

}  // namespace tuvek
