#pragma once

// The application-wide state of the local intake servers: starts and stops the
// gRPC server (ApiService) and the REST server (RestApiService) together, and
// tells its listeners (the top bar's server chip) through changed().

#include "api_server/grpcApiService.h"
#include "api_server/intakeConsole.h"
#include "api_server/restApiService.h"
#include "runtime/service.h"
#include "states/intakeSwitch.h"

#include <functional>
#include <string>

namespace tuvek::store {
class Store;
}

namespace tuvek {

class RedirectRelay;

// As a service: stop() stops both servers for good (a later startServer()
// starts nothing); whenIdle() awaits the gRPC shutdown and the answers of both
// servers still in flight.
class ApiServerProvider final : public IntakeSwitch, public Service {
    Q_OBJECT
public:
    struct Options {
        quint16 restPort = RestApiService::kDefaultPort;
        quint16 grpcPort = ApiService::kDefaultPort;
        // Request lines and start errors; stdout by default.
        IntakeConsole console = stdoutConsole();
        // Also told the error text of a server that could not start (the
        // application writes it to the error log).
        std::function<void(const std::string&)> startFailed;
        // The sign-ins whose redirect the REST server takes on its port;
        // null: none. Must outlive the provider.
        RedirectRelay* redirects = nullptr;
    };

    // Over the store with the boxes "invoice", "invoiceNo", "user" and
    // "user_auth" open (the intake answers with an error for what it cannot
    // do without one), queueing through `queue`, the app's invoice queue over
    // that store; both must outlive this object. Qt thread.
    ApiServerProvider(store::Store& store, CreateInvoice& queue, QObject* parent = nullptr);
    ApiServerProvider(store::Store& store, CreateInvoice& queue, Options options, QObject* parent = nullptr);
    ~ApiServerProvider() override;

    // Both servers were started and not stopped since. A server that could not
    // bind has printed its start error; this still reads true.
    bool isRunning() const override { return isRunning_; }

    // When not running, starts the gRPC server, then the REST server, without
    // waiting for either; then notifies listeners unless `skipListener`.
    void startServer(bool skipListener = false) override;
    // When running, shuts the gRPC server down and closes the REST server
    // (answers in progress are completed); then notifies listeners.
    void stopServer() override;

    void stop() override;
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit) override;

    ApiService& grpcService() { return grpc_; }
    RestApiService& restService() { return rest_; }

private:
    ApiService grpc_;
    RestApiService rest_;
    bool isRunning_ = false;
    bool stopped_ = false;
};

}  // namespace tuvek
