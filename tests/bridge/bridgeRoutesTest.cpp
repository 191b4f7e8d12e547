// The built program without a database: routes, answer shapes, who may call
// it, and how it listens.
#include "bridge/bridgeProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <poll.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace bridge::test {
namespace {

struct RouteCase {
    const char* name;
    const char* method;
    const char* path;
    const char* contentType;
    const char* body;
    int status;
    const char* exactBody;  // nullptr: only an "error" key
};

const RouteCase kRoutes[] = {
    {"Health", "GET", "/api/v1/health", "", "", 200, R"({"message":"ok"})"},
    {"ExecuteBeforeConnect", "POST", "/api/v1/execute", "application/json", R"({"query":"SELECT 1"})", 400,
     R"({"success":false,"message":"database not connected","data":null})"},
    {"UnknownEngine", "POST", "/api/v1/connect", "application/json", R"({"databaseType":"sqlite"})", 400,
     R"({"connected":false,"message":"Invalid databaseType, correct options are mysql, postgres, mssql"})"},
    {"PortAsText", "POST", "/api/v1/connect", "application/json", R"({"port":"5432","databaseType":"postgres"})",
     400, nullptr},
    {"PortWithFraction", "POST", "/api/v1/connect", "application/json", R"({"port":5432.5})", 400, nullptr},
    {"NoBody", "POST", "/api/v1/connect", "application/json", "", 400, nullptr},
    {"MalformedJson", "POST", "/api/v1/execute", "application/json", R"({"query":)", 400, nullptr},
    {"ArgsNotAList", "POST", "/api/v1/execute", "application/json", R"({"query":"q","args":"a"})", 400, nullptr},
    // A page in a browser can send these without asking first: refused.
    {"ConnectAsPlainText", "POST", "/api/v1/connect", "text/plain", R"({"databaseType":"sqlite"})", 400, nullptr},
    {"ExecuteAsForm", "POST", "/api/v1/execute", "application/x-www-form-urlencoded", R"({"query":"SELECT 1"})",
     400, nullptr},
    {"UnknownPath", "GET", "/api/v1/nothing", "", "", 404, ""},
    {"PostOnHealth", "POST", "/api/v1/health", "application/json", "{}", 404, ""},
    {"GetOnConnect", "GET", "/api/v1/connect", "", "", 404, ""},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Routes : public ::testing::TestWithParam<RouteCase> {};

// Each case gets a bridge of its own, so no case sees a connection or a failure left by another.
TEST_P(Routes, AnswerAsDescribed) {
    const auto& c = GetParam();
    auto bridge = BridgeProcess::startOnFreePort();
    ASSERT_TRUE(bridge);
    // The method is made a std::string because == on two char pointers compares addresses.
    // Anything but GET is posted.
    Answer a = std::string(c.method) == "GET" ? bridge->get(c.path) : bridge->post(c.path, c.body, c.contentType);
    EXPECT_EQ(a.status, c.status);
    // An empty exactBody demands an empty body, as in the 404 cases, while nullptr demands a JSON
    // object whose one key is error.
    if (c.exactBody) {
        EXPECT_EQ(a.body, c.exactBody);
    } else {
        auto body = nlohmann::json::parse(a.body);
        ASSERT_TRUE(body.is_object());
        EXPECT_EQ(body.size(), 1u);
        // contains is asked first because operator[] on a non-const JSON object would add a
        // missing key.
        EXPECT_TRUE(body.contains("error") && body["error"].is_string()) << a.body;
    }
    // Whatever the request, the bridge goes on serving.
    EXPECT_EQ(bridge->get("/api/v1/health").body, R"({"message":"ok"})");
}

// GoogleTest accepts only unique names of letters, digits and underscores here; the first row
// becomes Bridge/Routes.AnswerAsDescribed/Health.
INSTANTIATE_TEST_SUITE_P(Bridge, Routes, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeCallers, HostOtherThanLoopbackIsRefused) {
    auto bridge = BridgeProcess::startOnFreePort();
    ASSERT_TRUE(bridge);
    Answer a = bridge->get("/api/v1/health", {{"Host", "attacker.example:" + std::to_string(bridge->port())}});
    EXPECT_EQ(a.status, 400);
    EXPECT_TRUE(nlohmann::json::parse(a.body).contains("error"));
    // The port in Host need not be the bridge's own: localhost:8081 is served on whichever free
    // port the bridge got.
    EXPECT_EQ(bridge->get("/api/v1/health", {{"Host", "localhost:8081"}}).status, 200);
}

// Sends `request` over a new connection and returns what comes back until the
// bridge closes it or nothing arrives for 10 s; the body is never sent whole.
std::string rawExchange(int port, const std::string& request) {
    // A bare socket can announce a Content-Length and then send less, which an HTTP client would
    // not do. A failed connect or a partial send gives an empty string.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        pollfd p{fd, POLLIN, 0};
        char buf[4096];
        while (::poll(&p, 1, 10000) == 1) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
            // A full header and a closing brace are taken as the whole answer, which spares the
            // wait for the bridge to close. This fits only answers whose body is a single flat
            // JSON object.
            if (got.find("\r\n\r\n") != std::string::npos && got.find('}') != std::string::npos) break;
        }
    }
    ::close(fd);
    return got;
}

TEST(BridgeCallers, BodiesOverSixteenMiBAreRefusedBeforeTheyArrive) {
    auto bridge = BridgeProcess::startOnFreePort();
    ASSERT_TRUE(bridge);
    // The first length is one byte over the limit of 16 * 1024 * 1024 = 16777216. The last does
    // not fit in 64 bits, so a length that wrapped or failed to parse would not show up as too
    // large.
    for (const char* length : {"16777217", "1000000000", "99999999999999999999999"}) {
        SCOPED_TRACE(length);
        const std::string answer = rawExchange(
            bridge->port(), std::string("POST /api/v1/execute HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                                        "application/json\r\nContent-Length: ") +
                                length + "\r\n\r\n{\"que");
        EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << answer;
        EXPECT_NE(answer.find(R"({"error":"request body is larger than 16777216 bytes"})"), std::string::npos)
            << answer;
    }
    // The limit itself is read (and then refused only as bad JSON).
    Answer atLimit = bridge->post("/api/v1/execute", R"({"query":"q"})" + std::string(16777216 - 13, ' '));
    // The JSON text is 13 bytes, and 16777203 spaces bring it to exactly 16777216. Trailing spaces
    // leave the JSON valid, so the request gets as far as the check for a connected database.
    EXPECT_EQ(atLimit.status, 400);
    EXPECT_EQ(atLimit.body, R"({"success":false,"message":"database not connected","data":null})");
    EXPECT_EQ(bridge->get("/api/v1/health").body, R"({"message":"ok"})");
}

TEST(BridgeCallers, HostHeaderIsParsedAsHostAndPort) {
    auto bridge = BridgeProcess::startOnFreePort();
    ASSERT_TRUE(bridge);
    const std::string port = std::to_string(bridge->port());
    // Both values start with a loopback name, so a check of the beginning alone would let them in.
    // Read whole, neither is a loopback host with an optional port.
    for (const std::string& host : {"localhost:" + port + "@evil.example", std::string("[::1].evil")}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(bridge->get("/api/v1/health", {{"Host", host}}).status, 400);
    }
}

// The first IPv4 address of this machine that is not loopback, if any.
std::optional<std::string> outsideAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    // The loop ends through found instead of returning, so that the list is freed on every path
    // after a successful getifaddrs.
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        auto* in = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        found = text;
    }
    freeifaddrs(list);
    return found;
}

TEST(BridgeCallers, ListensOnLoopbackOnly) {
    auto address = outsideAddress();
    if (!address) GTEST_SKIP() << "this machine has no address besides loopback";
    auto bridge = BridgeProcess::startOnFreePort();
    ASSERT_TRUE(bridge);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(bridge->port()));
    inet_pton(AF_INET, address->c_str(), &addr.sin_addr);
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Saved at once, as close may change errno.
    const int error = errno;
    ::close(fd);
    // A listener bound to all addresses would accept this connection, and rc would be 0.
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(error, ECONNREFUSED);
}

TEST(BridgeCallers, BurstOfConnectionsIsQueuedNotDropped) {
    auto bridge = BridgeProcess::startOnFreePort();
    ASSERT_TRUE(bridge);
    // With the bridge stopped nothing is accepted: every connection waits in the
    // listen queue, and one that does not fit there would hang for a second or more.
    ASSERT_EQ(::kill(bridge->pid(), SIGSTOP), 0);
    std::vector<int> sockets;
    for (int i = 0; i < 30; ++i) {
        // Non-blocking, so that connect returns at once and one connection stuck outside the queue
        // cannot hold up the others.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr = loopbackAddress(bridge->port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        sockets.push_back(fd);
    }
    // The kernel completes each handshake that fits in the queue; one that
    // does not stays unanswered while the bridge is stopped.
    int established = 0;
    const auto hang = std::chrono::steady_clock::now() + tuvek::testing::kHangWatchdog;
    for (int fd : sockets) {
        pollfd p{fd, POLLOUT, 0};
        // One deadline is shared by all the sockets, so connections that never complete cannot add
        // up their waits.
        while (::poll(&p, 1, 10) == 0 && std::chrono::steady_clock::now() < hang) {
        }
        int error = 0;
        socklen_t len = sizeof error;
        // POLLOUT is also raised when a connection attempt has failed; an SO_ERROR of 0 tells an
        // established one apart.
        if ((p.revents & POLLOUT) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) {
            ++established;
        }
    }
    ::kill(bridge->pid(), SIGCONT);
    // The bridge is running again and finds these connections closed without a request; it has to
    // get past them to answer the health check.
    for (int fd : sockets) ::close(fd);
    EXPECT_EQ(established, 30);
    EXPECT_EQ(bridge->get("/api/v1/health").status, 200);
}

TEST(BridgePort, TakenPortExitsWithTwo) {
    // Another program's listener.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel pick a port, and getsockname then tells which. fd stays open until
    // the bridge has exited, so the port remains taken.
    sockaddr_in addr = loopbackAddress(0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    BridgeProcess bridge(std::to_string(ntohs(addr.sin_port)));
    // The comparison also fails when waitExit gives none, so a bridge that keeps running does not
    // pass.
    EXPECT_EQ(bridge.waitExit(), 2);
    EXPECT_NE(bridge.errors().find("listen"), std::string::npos);
    ::close(fd);
}

TEST(BridgePort, SecondBridgeOnTheSamePortExitsWithTwo) {
    auto first = BridgeProcess::startOnFreePort();
    ASSERT_TRUE(first);
    // Two listeners that both set SO_REUSEPORT could share a port on Linux, which the plain
    // listener of the test above would not show.
    BridgeProcess second(std::to_string(first->port()));
    EXPECT_EQ(second.waitExit(), 2);
    EXPECT_EQ(first->get("/api/v1/health").status, 200);
}

TEST(BridgePort, PortThatIsNoNumberExitsWithTwo) {
    // Not a number, above the highest port 65535, and below zero.
    for (const char* port : {"abc", "70000", "-1"}) {
        SCOPED_TRACE(port);
        BridgeProcess bridge(std::string{port});
        EXPECT_EQ(bridge.waitExit(), 2);
        EXPECT_FALSE(bridge.errors().empty());
    }
}

bool portTakenByAnotherProgram(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopbackAddress(port);
    // errno is read before close can change it. Other bind failures do not count as a taken port.
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

TEST(BridgePort, UnsetOrEmptyPortListensOn8080) {
    for (std::optional<std::string> port : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        SCOPED_TRACE(port ? "PORT empty" : "PORT unset");
        // Destroyed at the end of each pass, which frees 8080 for the next one.
        BridgeProcess bridge(port);
        if (!bridge.waitListening()) {
            // Only another program holding 8080 excuses a bridge that did not listen.
            ASSERT_EQ(bridge.waitExit(), 2);
            if (portTakenByAnotherProgram(8080)) GTEST_SKIP() << "port 8080 is in use by another program";
            FAIL() << "the bridge did not listen on 8080: " << bridge.errors();
        }
        EXPECT_NE(bridge.output().find("listening on 127.0.0.1:8080"), std::string::npos);
        EXPECT_EQ(bridge.get("/api/v1/health").body, R"({"message":"ok"})");
    }
}

TEST(BridgeSqlServer, ConnectToAClosedPortFails) {
    auto bridge = BridgeProcess::startOnFreePort();
    ASSERT_TRUE(bridge);
    // Nothing listens on the port freePort has just released, so the connection fails without
    // needing a server.
    const int closed = freePort();
    Answer a = bridge->post("/api/v1/connect",
                            R"({"host":"127.0.0.1","port":)" + std::to_string(closed) +
                                R"(,"db":"pos","userName":"sa","password":"Secret-123","databaseType":"MSSQL"})");
    EXPECT_EQ(a.status, 400);
    // nlohmann::json sorts its keys; ordered_json keeps the order of the answer, so the check that
    // connected comes first means something.
    auto body = nlohmann::ordered_json::parse(a.body);
    EXPECT_EQ(body.begin().key(), "connected");
    EXPECT_EQ(body["connected"], false);
    EXPECT_FALSE(body["message"].get<std::string>().empty());
    // Still not connected, and nothing of the credentials on the console.
    EXPECT_EQ(bridge->post("/api/v1/execute", R"({"query":"SELECT 1"})").body,
              R"({"success":false,"message":"database not connected","data":null})");
    EXPECT_EQ(bridge->output().find("Secret-123"), std::string::npos);
    EXPECT_EQ(bridge->errors().find("Secret-123"), std::string::npos);
    EXPECT_NE(bridge->output().find("\n1\n"), std::string::npos) << "engine number line";
}

}  // namespace
}  // namespace bridge::test
