#pragma once

// Who listens on a local TCP port, read from the proc file system: the
// listening sockets of /proc/net/tcp and tcp6, then the processes whose file
// descriptors hold them. The root is injectable so tests can build a tree.

#include <cstdint>
#include <string>
#include <vector>

namespace tuvek::platform {

struct PortHolder {
    long pid = 0;
    unsigned uid = 0;      // owner of the process
    std::string exe;       // its executable's path; "" when it cannot be read
};

class ProcessTable {
public:
    explicit ProcessTable(std::string procRoot = "/proc");
    virtual ~ProcessTable() = default;

    // The processes holding a listening TCP socket (IPv4 or IPv6) whose local
    // port is `port`; a connection to a remote port of that number does not
    // count. Processes of other users whose descriptors cannot be read are
    // not found.
    std::vector<PortHolder> listenersOn(std::uint16_t port) const;
    // Whether any listening socket has that local port, found or not.
    bool anyListenerOn(std::uint16_t port) const;

    // The executable of `pid`, with the kernel's " (deleted)" mark of a
    // replaced file taken off; "" when it cannot be read.
    std::string executableOf(long pid) const;

    // Ends `pid` at once (SIGKILL). Returns whether the signal was sent.
    virtual bool kill(long pid) const;

private:
    std::vector<std::uint64_t> listeningInodes(std::uint16_t port) const;

    std::string root_;
};

}  // namespace tuvek::platform
