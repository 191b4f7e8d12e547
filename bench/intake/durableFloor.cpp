/*
 * A loopback HTTP server whose state sits in one heap object shared by a serving thread and, with
 * Sync::onWorker, a sync thread. Bytes read from a client collect in a buffer per connection until
 * completeRequest finds a whole request; its body then joins the batch and the list of answers
 * owed. The batch is written and synced before that list is answered. The mutex covers the request
 * for a sync and the stop, while completion comes back through the eventfd. The constructor opens
 * what a thread uses before starting it, and the destructor joins both before closing anything.
 */
#include "durableFloor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tuvek::bench {

namespace {

// Length of the first complete request in `in` and where its body starts, or
// {0, 0} while it is incomplete. wrk's requests only: one Content-Length.
std::pair<std::size_t, std::size_t> completeRequest(const std::string& in) {
    // Offsets count from the start of `in`. For the lines "POST / HTTP/1.1" and "Content-Length:
    // 5" with the body "hello", headEnd is 34, the body starts at 38 and the result is {43, 38}.
    const std::size_t headEnd = in.find("\r\n\r\n");
    if (headEnd == std::string::npos) return {0, 0};
    std::size_t bodyLength = 0;
    // Starts after the request line. A head without header lines puts the first position past
    // headEnd, so the loop is skipped and the body length stays 0.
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

    // Sync::onWorker: the serving thread asks, the worker syncs and reports
    // on `synced` (an eventfd in the serving thread's epoll set).
    bool syncOnWorker = false;
    int synced = -1;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wanted;
    bool syncWanted = false;

    void syncFiles() {
        for (int file : files) ::fdatasync(file);
    }

    // One frame-sized record per request in the first file; the second,
    // like the queue's counter, gets one small record per request.
    void writeBatch(const std::string& batch, std::size_t requests) {
        writeAll(files[0], batch);
        if (files.size() > 1) writeAll(files[1], std::string(24 * requests, 'c'));
    }

    static void answer(std::vector<std::pair<int, std::string>>& answers) {
        for (auto& [fd, body] : answers)
            writeAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
        answers.clear();
    }

    void syncWhenAsked() {
        std::unique_lock lock(mutex);
        for (;;) {
            // The flags are tested under the lock, so a sync request or a stop set before the wait
            // begins is still seen.
            wanted.wait(lock, [&] { return syncWanted || stop.load(); });
            if (stop.load()) return;
            syncWanted = false;
            // Released during the sync so that the destructor can set `stop` without waiting for
            // the disk.
            lock.unlock();
            syncFiles();
            const std::uint64_t one = 1;
            (void)!::write(synced, &one, sizeof one);
            lock.lock();
        }
    }

    void serve() {
        std::map<int, std::string> received;
        std::vector<std::pair<int, std::string>> answers;  // read, awaiting the next sync
        std::vector<std::pair<int, std::string>> syncing;  // Sync::onWorker: covered by the running sync
        bool syncRunning = false;
        std::string batch;
        epoll_event events[128];
        while (!stop.load(std::memory_order_relaxed)) {
            // Nothing wakes this wait when `stop` is set, so the 50 ms limit bounds how long an
            // idle serving thread takes to notice it.
            const int n = ::epoll_wait(poll, events, 128, 50);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == synced) {
                    // Reading sets the eventfd back to zero; otherwise epoll would report it again
                    // on the next wait.
                    std::uint64_t count = 0;
                    (void)!::read(synced, &count, sizeof count);
                    syncRunning = false;
                    answer(syncing);
                    continue;
                }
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
                    // The kernel reuses descriptor numbers, so leftover bytes would become the
                    // start of a later client's request.
                    received.erase(fd);
                    continue;
                }
                // Takes every whole request now: the bytes have left the socket, so epoll would
                // not report them again. A partial request stays in the buffer for the next read.
                for (;;) {
                    const auto [length, bodyStart] = completeRequest(in);
                    if (length == 0) break;
                    std::string body = in.substr(bodyStart, length - bodyStart);
                    in.erase(0, length);
                    batch += body;
                    answers.emplace_back(fd, std::move(body));
                }
            }
            // While a sync runs, bodies and answers pile up for the next batch. The event that
            // ends it clears syncRunning earlier in the same pass, so that batch can start here at
            // once.
            if (answers.empty() || syncRunning) continue;
            writeBatch(batch, answers.size());
            batch.clear();
            if (!syncOnWorker) {
                syncFiles();
                answer(answers);
                continue;
            }
            // `syncing` is empty here, since the last batch was answered when syncRunning was
            // cleared; the swap leaves `answers` empty for new requests.
            syncing.swap(answers);
            syncRunning = true;
            {
                const std::lock_guard lock(mutex);
                syncWanted = true;
            }
            wanted.notify_one();
        }
        // The client sockets are known only to this thread, so it closes them. Answers still owed
        // at a stop are dropped.
        for (const auto& [fd, in] : received) ::close(fd);
    }
};

DurableFloor::DurableFloor(const std::string& folder, int files, Sync sync) : state_(std::make_unique<State>()) {
    state_->syncOnWorker = sync == Sync::onWorker;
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
    // Port 0 in the address lets the kernel pick a free one, which getsockname reads back. On a
    // failure no thread starts, so isServing returns false.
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
    if (state_->syncOnWorker) {
        state_->synced = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        event.data.fd = state_->synced;
        ::epoll_ctl(state_->poll, EPOLL_CTL_ADD, state_->synced, &event);
        state_->worker = std::thread([state = state_.get()] { state->syncWhenAsked(); });
    }
    state_->thread = std::thread([state = state_.get()] { state->serve(); });
}

DurableFloor::~DurableFloor() {
    {
        // Without the lock, `stop` could be set between the worker's test and its sleep, and the
        // notification would be lost.
        const std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->wanted.notify_all();
    // Both threads use the descriptors through a raw State pointer, so they must end before
    // anything is closed or freed.
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->worker.joinable()) state_->worker.join();
    if (state_->synced >= 0) ::close(state_->synced);
    if (state_->poll >= 0) ::close(state_->poll);
    if (state_->listener >= 0) ::close(state_->listener);
    for (std::size_t i = 0; i < state_->files.size(); ++i) {
        if (state_->files[i] >= 0) ::close(state_->files[i]);
        ::unlink(state_->paths[i].c_str());
    }
}

std::uint16_t DurableFloor::port() const { return state_->port; }

bool DurableFloor::isServing() const {
    // The thread stays joinable until the destructor, so this tells whether the start succeeded,
    // not whether the loop is running now.
    if (!state_->thread.joinable() || (state_->syncOnWorker && state_->synced < 0)) return false;
    for (int file : state_->files)
        if (file < 0) return false;
    return true;
}

}  // namespace tuvek::bench
