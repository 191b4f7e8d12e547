#pragma once

// gRPC binds "0.0.0.0" as a dual-stack "[::]" socket, so the intake would also
// take IPv6 callers. This builder option refuses IPv6 listening sockets; gRPC
// then falls back to the IPv4 any-address, as the REST intake listens.

#include <grpcpp/impl/server_builder_option.h>

#include <memory>

namespace tuvek {

std::unique_ptr<grpc::ServerBuilderOption> ipv4ListenersOnly();

}  // namespace tuvek
