#include "api_server/apiServerProvider.h"

namespace tuvek {

ApiServerProvider::ApiServerProvider(store::Store& store, QObject* parent)
    : ApiServerProvider(store, Options{}, parent) {}

ApiServerProvider::ApiServerProvider(store::Store& store, Options options, QObject* parent)
    : IntakeSwitch(parent),
      grpc_(store, options.grpcPort, options.console),
      rest_(store, options.restPort, options.console) {}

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
