#include "bridgeServer.h"

#include "asciiCase.h"
#include "consoleLog.h"
#include "handlers.h"
#include "requests/bodyBinding.h"

#include <httplib.h>

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace bridge {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kListenAddress = "127.0.0.1";

// Every connection gets a thread of its own, so a slow query or an idle
// keep-alive client never holds up anyone else.
class ThreadPerConnection final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            ++running_;
        }
        std::thread([this, fn = std::move(fn)] {
            fn();
            std::lock_guard lock(mutex_);
            --running_;
            done_.notify_all();
        }).detach();
    }

    void shutdown() override {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t running_ = 0;
};

// The library listens with a backlog of 5: a burst of requests, such as the
// app's line fetches of one run, then loses connections for a second or more.
class Server final : public httplib::Server {
public:
    bool widenBacklog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }
};

// Request start, for the log line; each request is handled on one thread.
thread_local std::chrono::steady_clock::time_point requestStart{};

const std::string kTooLarge =
    requests::errorBody("request body is larger than " + std::to_string(kMaxRequestBody) + " bytes");

// A declared length over the limit, refused before any body byte is read.
bool declaresTooLargeBody(const httplib::Request& req) {
    const std::string length = req.get_header_value("Content-Length");
    if (length.empty()) return false;
    if (length.size() > 19 || length.find_first_not_of("0123456789") != std::string::npos) return true;
    return std::stoull(length) > kMaxRequestBody;
}

void send(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    if (!reply.date.empty()) res.set_header("Date", reply.date);
    res.set_content(reply.body, kJson);
}

void logRequest(const httplib::Request& req, const httplib::Response& res) {
    std::string elapsed = "-";
    if (requestStart != std::chrono::steady_clock::time_point{}) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                              requestStart).count();
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3fms", static_cast<double>(us) / 1000.0);
        elapsed = buf;
        requestStart = {};
    }
    // Method and path only: bodies carry passwords and statements.
    console::out("[bridge] " + console::localStamp() + " | " + std::to_string(res.status) + " | " + elapsed + " | " +
                 req.remote_addr + " | " + req.method + " \"" + req.path + "\"");
}

}  // namespace

std::optional<int> portFromEnvironment(const char* value) {
    if (!value || !*value) return kDefaultPort;
    std::string_view text(value);
    if (text.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port > 65535) return std::nullopt;
    return port;
}

bool isLoopbackHost(std::string_view host) {
    if (host.empty()) return true;  // HTTP/1.0 clients send none; browsers always do
    // host [":" port], the host a bracketed IPv6 literal or a name without ":".
    std::string_view name = host;
    std::string_view rest;
    if (host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        name = host.substr(0, close + 1);
        rest = host.substr(close + 1);
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        rest = host.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':' || rest.size() > 6) return false;
        for (char c : rest.substr(1))
            if (c < '0' || c > '9') return false;
    }
    return equalsIgnoringCase(name, "localhost") || equalsIgnoringCase(name, "127.0.0.1") ||
           equalsIgnoringCase(name, "[::1]");
}

int serve(Database& db, const char* portVariable) {
    const auto port = portFromEnvironment(portVariable);
    if (!port) {
        console::err(std::string("listen: invalid PORT \"") + portVariable + "\"");
        return kListenFailureExit;
    }

    Server server;
    server.new_task_queue = [] { return new ThreadPerConnection; };
    // The library's default adds SO_REUSEPORT, which would let a second bridge
    // share our port instead of failing to start.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);

    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        requestStart = std::chrono::steady_clock::now();
        if (!isLoopbackHost(req.get_header_value("Host"))) {
            send(res, {400, requests::errorBody("Host must name this machine's loopback address")});
            return httplib::Server::HandlerResponse::Handled;
        }
        if (declaresTooLargeBody(req)) {
            send(res, {413, kTooLarge});
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Bodies without a declared length (chunked) meet the limit while read.
    server.set_payload_max_length(kMaxRequestBody);
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
            if (res.status != 413 || !res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            send(res, {413, kTooLarge});
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_logger(logRequest);
    // A fault inside a handler answers 500 with an empty body and the bridge serves on.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.body.clear();
    });

    server.Get("/api/v1/health", [](const httplib::Request&, httplib::Response& res) { send(res, healthHandler()); });
    server.Post("/api/v1/connect", [&db](const httplib::Request& req, httplib::Response& res) {
        send(res, connectHandler(db, req.get_header_value("Content-Type"), req.body));
    });
    server.Post("/api/v1/execute", [&db](const httplib::Request& req, httplib::Response& res) {
        send(res, executeHandler(db, req.get_header_value("Content-Type"), req.body));
    });

    // Only this machine's loopback: the one client is the app beside us.
    errno = 0;
    if (!server.bind_to_port(kListenAddress, *port)) {
        const int error = errno;
        console::err(std::string("listen tcp ") + kListenAddress + ":" + std::to_string(*port) + ": " +
                     (error ? std::strerror(error) : "cannot bind"));
        return kListenFailureExit;
    }
    server.widenBacklog(SOMAXCONN);
    console::out("[bridge] listening on " + std::string(kListenAddress) + ":" + std::to_string(*port));
    if (!server.listen_after_bind()) {
        console::err("listen tcp " + std::string(kListenAddress) + ":" + std::to_string(*port) + ": stopped");
        return kListenFailureExit;
    }
    return 0;
}

}  // namespace bridge
