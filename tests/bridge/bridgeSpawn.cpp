/*
 * Finds a loopback port for the bridge and starts its binary with a controlled environment and
 * redirected standard streams. freePort closes its socket again, so another process may take the
 * port before the child binds it. spawnBridge does not wait for the child; the caller gets the pid
 * and has to reap it.
 */
#include "bridge/bridgeSpawn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern char** environ;

namespace bridge::test {

sockaddr_in loopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// Gives 0 when bind or getsockname fails.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopbackAddress(0);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

pid_t spawnBridge(const std::optional<std::string>& portValue, const std::string& outPath,
                  const std::string& errPath) {
    // An inherited PORT would come first and win over ours.
    std::vector<std::string> env;
    // The = is part of the comparison, so a variable such as PORTABLE is kept.
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "PORT=", 5) != 0) env.emplace_back(*e);
    }
    if (portValue) env.push_back("PORT=" + *portValue);
    std::vector<char*> envp;
    // These pointers lead into the strings of env, which must not change from here until the
    // spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    std::string binary = TUVEK_BRIDGE_BINARY;
    char* argv[] = {binary.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number and may leave pid unspecified on failure, hence the
    // reset to -1.
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace bridge::test
