/*
 * Runs two intake servers as one switch: starts and stops go to gRPC first and REST second, both
 * over the same store and queue. isRunning_ keeps a repeated call from reaching the servers again,
 * and stopped_, once set, bars later starts.
 */
#include "api_server/apiServerProvider.h"

namespace tuvek {

ApiServerProvider::ApiServerProvider(store::Store& store, CreateInvoice& queue, QObject* parent)
    : ApiServerProvider(store, queue, Options{}, parent) {}

namespace {

// Lines that begin with kServerStartError also go to startFailed, with the prefix cut off. Without
// a startFailed the console is returned unwrapped.
IntakeConsole withStartFailures(IntakeConsole console, std::function<void(const std::string&)> startFailed) {
    if (!startFailed) return console;
    return [console = std::move(console), startFailed = std::move(startFailed)](std::string_view line) {
        if (console) console(line);
        if (line.starts_with(kServerStartError)) startFailed(std::string(line.substr(kServerStartError.size())));
    };
}

}  // namespace

ApiServerProvider::ApiServerProvider(store::Store& store, CreateInvoice& queue, Options options, QObject* parent)
    : IntakeSwitch(parent),
      grpc_(store, queue, options.grpcPort, withStartFailures(options.console, options.startFailed)),
      rest_(store, queue, options.restPort, withStartFailures(options.console, options.startFailed)) {
    rest_.setRedirectRelay(options.redirects);
}

ApiServerProvider::~ApiServerProvider() = default;

void ApiServerProvider::startServer(bool skipListener) {
    if (!isRunning_ && !stopped_) {
        grpc_.startServer();
        rest_.startServer();
        isRunning_ = true;
    }
    if (!skipListener) emit changed();
}

void ApiServerProvider::stopServer() {
    if (isRunning_) {
        grpc_.stopServer();
        rest_.stopServer();
        isRunning_ = false;
    }
    emit changed();
}

void ApiServerProvider::stop() {
    // Set before stopServer() emits changed(), so a listener that answers with startServer()
    // starts nothing.
    stopped_ = true;
    stopServer();
}

QCoro::Task<bool> ApiServerProvider::whenIdle(std::chrono::milliseconds limit) {
    // One deadline covers both waits: if gRPC takes 300 ms of 1000, REST gets the remaining 700 or
    // so.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const bool grpcIdle = co_await grpc_.whenIdle(limit);
    const bool restIdle = co_await rest_.whenIdle(timeLeft(deadline));
    co_return grpcIdle && restIdle;
}

}  // namespace tuvek
