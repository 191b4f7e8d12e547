/*
 * Starts the bridge as a child process, watches it through the files its output goes to, and sends
 * it HTTP requests on 127.0.0.1. Construction only spawns, so a caller has to wait with
 * waitListening before the first request; startOnFreePort does both. waitExit reaps the child and
 * keeps its status in exitStatus_, which tells the destructor whether there is still a process to
 * stop. The expect functions build on execute and are meant for a bridge already connected to a
 * database.
 */
#include "bridge/bridgeProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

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
    // mkstemp writes the unique name over the XXXXXX inside path and creates the file. spawnBridge
    // opens it without O_CREAT, so it has to exist before the child starts.
    int fd = ::mkstemp(path.data());
    if (fd >= 0) ::close(fd);
    return path;
}

}  // namespace

BridgeProcess::BridgeProcess(std::optional<std::string> portValue)
    : outPath_(tempFile("out")), errPath_(tempFile("err")) {
    // The bridge's own default when PORT is unset or empty.
    port_ = portValue && !portValue->empty() ? std::atoi(portValue->c_str()) : 8080;
    pid_ = spawnBridge(portValue, outPath_, errPath_);
}

BridgeProcess::~BridgeProcess() {
    // Once waitExit has reaped the child, its pid may belong to another process, so it is not
    // signalled again. A pid of -1 would make kill address every process it may reach.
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
    // freePort lets go of the port before the bridge binds it, so each attempt asks for a new one.
    // A bridge that failed is stopped and reaped at the end of its pass.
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
        // A limit of zero makes waitExit check once without sleeping. The optional is tested, not
        // the number in it, so an exit with status 0 counts as ended too.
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
            // A child ended by a signal is reported as a shell does: SIGKILL, number 9, gives 128
            // + 9 = 137.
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
    if (!res) return {-1, "<no answer: " + httplib::to_string(res.error()) + ">", {}};
    return {res->status, res->body, res->get_header_value("Date")};
}

Answer BridgeProcess::post(const std::string& path, const std::string& body, const std::string& contentType) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    auto res = client.Post(path, body, contentType);
    if (!res) return {-1, "<no answer: " + httplib::to_string(res.error()) + ">", {}};
    return {res->status, res->body, res->get_header_value("Date")};
}

Answer BridgeProcess::execute(const std::string& query, const nlohmann::json& args) const {
    nlohmann::ordered_json body{{"query", query}};
    if (!args.is_null()) body["args"] = args;
    return post("/api/v1/execute", body.dump());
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
    // var turns an unset variable into an empty string, so unset and empty count the same. Only
    // HOST and PORT decide; the other settings may be empty.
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

void expectDatedAsItComes(const BridgeProcess& bridge, const std::string& query) {
    const std::time_t asked = std::time(nullptr);
    const Answer a = bridge.execute(query);
    const std::time_t came = std::time(nullptr);
    ASSERT_EQ(a.status, 200) << a.body;
    std::tm tm{};
    const char* end = strptime(a.date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    // The whole text has to match: strptime returns null on a mismatch, and anything after GMT
    // leaves end before the terminator.
    ASSERT_TRUE(end && *end == '\0') << "no HTTP date: \"" << a.date << "\"";
    // timegm reads the fields as UTC, where mktime would apply this machine's zone.
    const std::time_t dated = timegm(&tm);
    // Whole seconds: the database's second may have begun before ours.
    EXPECT_GE(dated, asked - 1) << a.date;
    EXPECT_LE(dated, came) << a.date;
}

void expectTheDatabasesClockInTheDate(const BridgeProcess& bridge, const std::string& setZone) {
    // With the sessions moved away from UTC first, a date taken from the session's local time
    // would miss the window by the zone's offset.
    const Answer set = bridge.execute(setZone);
    ASSERT_EQ(set.status, 200) << set.body;
    expectDatedAsItComes(bridge, "SELECT 1 AS one");
}

void expectNulRefusedBeforeTheDatabase(const BridgeProcess& bridge, const std::string& table,
                                       const std::string& placeholder) {
    // The lengths 13 and 5 are given because a string built from the bare literal would end at the
    // NUL. Cut there, the first query would lose its WHERE and delete every row of the table.
    const struct Case {
        const char* name;
        std::string query;
        nlohmann::json args;
    } cases[] = {
        {"NUL in the query", "DELETE FROM " + table + std::string("\0 WHERE i = 1", 13), nullptr},
        {"NUL in a text argument", "UPDATE " + table + " SET t = " + placeholder,
         nlohmann::json::array({std::string("ab\0cd", 5)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = bridge.execute(c.query, c.args);
        EXPECT_EQ(a.status, 400);
        const auto body = nlohmann::json::parse(a.body);
        EXPECT_EQ(body.size(), 1u);
        EXPECT_TRUE(body.contains("error")) << a.body;
    }
}

}  // namespace bridge::test
