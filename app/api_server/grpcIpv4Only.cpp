#include "api_server/grpcIpv4Only.h"

#include <grpc/support/sync.h>
#include <grpcpp/support/channel_arguments.h>

#include <sys/socket.h>

// The socket mutator's layout as libgrpc 1.51 defines it (its header is not
// installed; the library exports the functions that use it).
struct grpc_socket_mutator_vtable {
    bool (*mutate_fd)(int fd, grpc_socket_mutator* mutator);
    int (*compare)(grpc_socket_mutator* a, grpc_socket_mutator* b);
    void (*destroy)(grpc_socket_mutator* mutator);
    bool (*mutate_fd_2)(const void* info, grpc_socket_mutator* mutator);
};
struct grpc_socket_mutator {
    const grpc_socket_mutator_vtable* vtable;
    gpr_refcount refcount;
};

namespace tuvek {

namespace {

// Called for listening sockets before they bind.
bool refuseIpv6(int fd, grpc_socket_mutator*) {
    int domain = 0;
    socklen_t size = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) return true;
    return domain != AF_INET6;
}

int compare(grpc_socket_mutator* a, grpc_socket_mutator* b) { return a < b ? -1 : (a > b ? 1 : 0); }

void destroy(grpc_socket_mutator* mutator) { delete mutator; }

constexpr grpc_socket_mutator_vtable kVtable{refuseIpv6, compare, destroy, nullptr};

class Ipv4Only final : public grpc::ServerBuilderOption {
public:
    void UpdateArguments(grpc::ChannelArguments* args) override {
        auto* mutator = new grpc_socket_mutator{&kVtable, {}};
        gpr_ref_init(&mutator->refcount, 1);
        args->SetSocketMutator(mutator);  // the arguments own it from here
    }
    void UpdatePlugins(std::vector<std::unique_ptr<grpc::ServerBuilderPlugin>>*) override {}
};

}  // namespace

std::unique_ptr<grpc::ServerBuilderOption> ipv4ListenersOnly() { return std::make_unique<Ipv4Only>(); }

}  // namespace tuvek
