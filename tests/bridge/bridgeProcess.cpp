#include "bridge/bridgeProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace bridge::test {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string tempFile(const char* tag) {
    std::string path = std::string("/tmp/tuvek-bridge-test-") + tag + "-XXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd >= 0) ::close(fd);
    return path;
}

}  // namespace

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

BridgeProcess::BridgeProcess(std::optional<std::string> portValue)
    : outPath_(tempFile("out")), errPath_(tempFile("err")) {
    // The bridge's own default when PORT is unset or empty.
    port_ = portValue && !portValue->empty() ? std::atoi(portValue->c_str()) : 8080;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "PORT=", 5) != 0) env.emplace_back(*e);
    }
    if (portValue) env.push_back("PORT=" + *portValue);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_TRUNC, 0);
    std::string binary = TUVEK_BRIDGE_BINARY;
    char* argv[] = {binary.data(), nullptr};
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

BridgeProcess::~BridgeProcess() {
    if (pid_ > 0 && !exitStatus_) {
        ::kill(pid_, SIGTERM);
        if (!waitExit(std::chrono::seconds(3))) {
            ::kill(pid_, SIGKILL);
            waitExit(std::chrono::seconds(3));
        }
    }
    ::unlink(outPath_.c_str());
    ::unlink(errPath_.c_str());
}

std::unique_ptr<BridgeProcess> BridgeProcess::startOnFreePort() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto bridge = std::make_unique<BridgeProcess>(std::to_string(freePort()));
        if (bridge->waitListening()) return bridge;
    }
    ADD_FAILURE() << "the bridge did not start listening";
    return nullptr;
}

bool BridgeProcess::waitListening(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (output().find("listening on") != std::string::npos) return true;
        if (waitExit(std::chrono::milliseconds(0))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::optional<int> BridgeProcess::waitExit(std::chrono::milliseconds limit) {
    if (exitStatus_) return exitStatus_;
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitStatus_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string BridgeProcess::output() const { return readFile(outPath_); }
std::string BridgeProcess::errors() const { return readFile(errPath_); }

Answer BridgeProcess::get(const std::string& path, const std::map<std::string, std::string>& headers) const {
    httplib::Client client("127.0.0.1", port_);
    httplib::Headers h(headers.begin(), headers.end());
    auto res = client.Get(path, h);
    if (!res) return {-1, "<no answer: " + httplib::to_string(res.error()) + ">"};
    return {res->status, res->body};
}

Answer BridgeProcess::post(const std::string& path, const std::string& body, const std::string& contentType) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    auto res = client.Post(path, body, contentType);
    if (!res) return {-1, "<no answer: " + httplib::to_string(res.error()) + ">"};
    return {res->status, res->body};
}

std::optional<TestDatabase> testDatabase(const std::string& prefix) {
    if (const char* error = std::getenv("TUVEK_TEST_DB_ERROR")) {
        ADD_FAILURE() << "the test databases did not start: " << error;
        return std::nullopt;
    }
    auto var = [&prefix](const char* name) -> std::string {
        const char* v = std::getenv(("TUVEK_TEST_" + prefix + "_" + name).c_str());
        return v ? v : "";
    };
    if (var("HOST").empty() || var("PORT").empty()) return std::nullopt;
    return TestDatabase{var("HOST"), std::atoi(var("PORT").c_str()), var("USER"), var("PASSWORD"), var("DB"),
                        var("OTHER_DB")};
}

std::string connectBody(const TestDatabase& db, const std::string& databaseType, const std::string& params) {
    nlohmann::ordered_json body{{"host", db.host},         {"port", db.port},
                                {"db", db.db},             {"userName", db.user},
                                {"password", db.password}, {"databaseType", databaseType}};
    if (!params.empty()) body["params"] = params;
    return body.dump();
}

}  // namespace bridge::test
