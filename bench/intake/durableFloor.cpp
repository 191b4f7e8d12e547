#include "durableFloor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace tuvek::bench {

namespace {

// Length of the first complete request in `in` and where its body starts, or
// {0, 0} while it is incomplete. wrk's requests only: one Content-Length.
std::pair<std::size_t, std::size_t> completeRequest(const std::string& in) {
    const std::size_t headEnd = in.find("\r\n\r\n");
    if (headEnd == std::string::npos) return {0, 0};
    std::size_t bodyLength = 0;
    for (std::size_t line = in.find("\r\n") + 2; line < headEnd; line = in.find("\r\n", line) + 2) {
        static constexpr char kName[] = "Content-Length:";
        if (::strncasecmp(in.c_str() + line, kName, sizeof kName - 1) == 0)
            bodyLength = std::strtoul(in.c_str() + line + sizeof kName - 1, nullptr, 10);
    }
    const std::size_t bodyStart = headEnd + 4;
    if (in.size() < bodyStart + bodyLength) return {0, 0};
    return {bodyStart + bodyLength, bodyStart};
}

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;  // a client that went away; wrk counts it
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

struct DurableFloor::State {
    std::vector<std::string> paths;
    std::vector<int> files;
    int listener = -1;
    int poll = -1;
    std::uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    void serve() {
        std::map<int, std::string> received;
        std::vector<std::pair<int, std::string>> answers;  // written, awaiting the batch's sync
        std::string batch;
        epoll_event events[128];
        while (!stop.load(std::memory_order_relaxed)) {
            const int n = ::epoll_wait(poll, events, 128, 50);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == listener) {
                    const int client = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (client < 0) continue;
                    const int one = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    epoll_event event{};
                    event.events = EPOLLIN;
                    event.data.fd = client;
                    ::epoll_ctl(poll, EPOLL_CTL_ADD, client, &event);
                    received[client];
                    continue;
                }
                std::string& in = received[fd];
                char buffer[65536];
                ssize_t got;
                while ((got = ::read(fd, buffer, sizeof buffer)) > 0) in.append(buffer, static_cast<std::size_t>(got));
                if (got == 0) {
                    ::close(fd);
                    received.erase(fd);
                    continue;
                }
                for (;;) {
                    const auto [length, bodyStart] = completeRequest(in);
                    if (length == 0) break;
                    std::string body = in.substr(bodyStart, length - bodyStart);
                    in.erase(0, length);
                    batch += body;
                    answers.emplace_back(fd, std::move(body));
                }
            }
            if (answers.empty()) continue;
            // One frame-sized record per request in the first file; the second,
            // like the queue's counter, gets one small record per request.
            writeAll(files[0], batch);
            if (files.size() > 1) writeAll(files[1], std::string(24 * answers.size(), 'c'));
            for (int file : files) ::fdatasync(file);
            for (auto& [fd, body] : answers)
                writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body);
            answers.clear();
            batch.clear();
        }
        for (const auto& [fd, in] : received) ::close(fd);
    }
};

DurableFloor::DurableFloor(const std::string& folder, int files) : state_(std::make_unique<State>()) {
    for (int i = 0; i < files; ++i) {
        state_->paths.push_back(folder + "/durableFloor-" + std::to_string(i));
        state_->files.push_back(
            ::open(state_->paths.back().c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_APPEND | O_CLOEXEC, 0600));
    }
    state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(state_->listener, 128) != 0 ||
        ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    state_->port = ntohs(address.sin_port);
    state_->poll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = state_->listener;
    ::epoll_ctl(state_->poll, EPOLL_CTL_ADD, state_->listener, &event);
    state_->thread = std::thread([state = state_.get()] { state->serve(); });
}

DurableFloor::~DurableFloor() {
    state_->stop = true;
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->poll >= 0) ::close(state_->poll);
    if (state_->listener >= 0) ::close(state_->listener);
    for (std::size_t i = 0; i < state_->files.size(); ++i) {
        if (state_->files[i] >= 0) ::close(state_->files[i]);
        ::unlink(state_->paths[i].c_str());
    }
}

std::uint16_t DurableFloor::port() const { return state_->port; }

bool DurableFloor::isServing() const {
    if (!state_->thread.joinable()) return false;
    for (int file : state_->files)
        if (file < 0) return false;
    return true;
}

}  // namespace tuvek::bench
