#include "api_server/apiServerProvider.h"

namespace tuvek {

ApiServerProvider::ApiServerProvider(store::Store& store, QObject* parent)
    : ApiServerProvider(store, Options{}, parent) {}

namespace {

IntakeConsole withStartFailures(IntakeConsole console, std::function<void(const std::string&)> startFailed) {
    if (!startFailed) return console;
    return [console = std::move(console), startFailed = std::move(startFailed)](std::string_view line) {
        if (console) console(line);
        if (line.starts_with(kServerStartError)) startFailed(std::string(line.substr(kServerStartError.size())));
    };
}

}  // namespace

ApiServerProvider::ApiServerProvider(store::Store& store, Options options, QObject* parent)
    : IntakeSwitch(parent),
      grpc_(store, options.grpcPort, withStartFailures(options.console, options.startFailed)),
      rest_(store, options.restPort, withStartFailures(options.console, options.startFailed)) {
    rest_.setRedirectRelay(options.redirects);
}

ApiServerProvider::~ApiServerProvider() = default;

void ApiServerProvider::startServer(bool skipListener) {
    if (!isRunning_) {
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

}  // namespace tuvek
