// Answer times of the bridge beside a small libpq program that writes the same
// JSON, on a 1-row lookup and a 10,000-row scan of 8 columns.
//
//   eval "$(scripts/testDatabases.sh start)"
//   build-bridge/bin/bridge_bench
//   scripts/testDatabases.sh stop
//
// Targets: the bridge's median within 1.5x of the direct program on the scan,
// and within 2 ms of it on the lookup.
#include "bridge/bridgeSpawn.h"
#include "database/postgresEngine.h"
#include "database/valueText.h"
#include "requests/queryRequest.h"
#include "rowWriter.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRows = 10'000;
// The process id keeps runs that share a database out of each other's table. The two queries below
// are built from this name at start-up, so it must stay defined before them.
const std::string kTable = "bench_items_" + std::to_string(::getpid());
const std::string kLookup = "SELECT * FROM " + kTable + " WHERE id = $1";
// The fixed order matters: main() compares the two answers as whole strings.
const std::string kScan = "SELECT * FROM " + kTable + " ORDER BY id";

// An unset variable reads as "", so callers never handle a null pointer.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

PGconn* connectDirect() {
    const std::string port = env("TUVEK_TEST_PG_PORT");
    const std::string host = env("TUVEK_TEST_PG_HOST"), db = env("TUVEK_TEST_PG_DB"), user = env("TUVEK_TEST_PG_USER"),
                      password = env("TUVEK_TEST_PG_PASSWORD");
    // Both arrays are matched by position and end in a null. They hold only pointers, so the
    // strings above must live until the connect call returns. The ISO date style makes timestamps
    // arrive year first, whatever the server's default.
    const char* keys[] = {"host", "port", "dbname", "user", "password", "client_encoding", "options", nullptr};
    const char* values[] = {host.c_str(), port.c_str(), db.c_str(), user.c_str(), password.c_str(), "UTF8",
                            "-c DateStyle=ISO", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "cannot connect: %s\n", PQerrorMessage(conn));
        std::exit(1);
    }
    return conn;
}

void exec(PGconn* conn, const std::string& sql) {
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), PQresultErrorMessage(r));
        std::exit(1);
    }
    PQclear(r);
}

// The direct program: one libpq connection, the same row JSON as the bridge.
class Direct {
public:
    Direct() : conn_(connectDirect()) {}
    ~Direct() { PQfinish(conn_); }

    // A null `arg` runs the query without parameters; otherwise its text is bound to $1.
    std::string run(const std::string& query, const std::string* arg) {
        const char* values[] = {arg ? arg->c_str() : nullptr};
        // With no parameter types given, the server infers the type of $1 from the id column. The
        // last 0 asks for results as text, which the conversions below rely on.
        PGresult* r = PQexecParams(conn_, query.c_str(), arg ? 1 : 0, nullptr, values, nullptr, nullptr, 0);
        const int cols = PQnfields(r);
        std::vector<bridge::database::Column> columns;
        std::vector<unsigned> oids;
        for (int c = 0; c < cols; ++c) {
            oids.push_back(PQftype(r, c));
            columns.push_back({PQfname(r, c), std::string(bridge::database::postgresBuiltinTypeName(oids.back()))});
        }
        bridge::RowWriter writer(std::move(columns));
        // One slot per column, reused for every row. Each branch below sets its cell, so nothing
        // carries over from the row before.
        std::vector<bridge::database::Cell> cells(static_cast<std::size_t>(cols));
        std::vector<std::string> times(static_cast<std::size_t>(cols));
        for (int row = 0; row < PQntuples(r); ++row) {
            for (int c = 0; c < cols; ++c) {
                const auto i = static_cast<std::size_t>(c);
                // PQgetvalue gives an empty string for NULL, so only this test tells the two
                // apart; the note column is NULL in every tenth row.
                if (PQgetisnull(r, row, c)) {
                    cells[i] = bridge::database::Cell::null();
                    continue;
                }
                std::string_view text(PQgetvalue(r, row, c), static_cast<std::size_t>(PQgetlength(r, row, c)));
                if (oids[i] == 16) {
                    cells[i] = bridge::database::Cell::ofBool(text == "t");
                } else if (oids[i] == 1114) {
                    // A timestamp that cannot be converted is passed on as the server wrote it.
                    times[i] = bridge::database::postgresTimeText(text).value_or(std::string(text));
                    cells[i] = bridge::database::Cell::ofText(times[i]);
                } else {
                    cells[i] = bridge::database::Cell::ofText(text);
                }
            }
            writer.add(cells);
        }
        PQclear(r);
        // The same envelope as the bridge's answer, so the texts can be compared and building the
        // JSON counts in the direct time too.
        return bridge::requests::QueryResponse{true, "", writer.take()}.toJson();
    }

private:
    PGconn* conn_;
};

// The bridge program as the app runs it, on a free loopback port.
class Bridge {
public:
    Bridge() {
        // The port is chosen first because the bridge receives it as an argument and the client
        // must use the same one.
        port_ = bridge::test::freePort();
        pid_ = bridge::test::spawnBridge(std::to_string(port_), "/dev/null", "/dev/null");
        if (pid_ <= 0) {
            std::fprintf(stderr, "the bridge did not start\n");
            std::exit(1);
        }

        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        // One connection is reused for all requests, so samples leave out TCP set-up; no-delay
        // stops small requests from being held back.
        client_->set_keep_alive(true);
        client_->set_tcp_nodelay(true);
        // Any HTTP reply ends the wait, whatever its status. After 200 tries, about two seconds of
        // sleep, the loop gives up and the connect request below reports the failure.
        for (int i = 0; i < 200 && !client_->Get("/api/v1/health"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        nlohmann::json connect{{"host", env("TUVEK_TEST_PG_HOST")},
                               {"port", std::atoi(env("TUVEK_TEST_PG_PORT").c_str())},
                               {"db", env("TUVEK_TEST_PG_DB")},
                               {"userName", env("TUVEK_TEST_PG_USER")},
                               {"password", env("TUVEK_TEST_PG_PASSWORD")},
                               {"databaseType", "postgres"},
                               {"params", "?sslmode=disable"}};
        // Execute requests carry no connection details, so this has to succeed before run() is
        // used.
        auto res = client_->Post("/api/v1/connect", connect.dump(), "application/json");
        if (!res || res->status != 200) {
            std::fprintf(stderr, "the bridge did not connect\n");
            std::exit(1);
        }
    }
    ~Bridge() {
        // The client's open connection is closed before the bridge is told to stop; waitpid then
        // returns once the process has ended, leaving no zombie.
        client_.reset();
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

    std::string run(const std::string& query, const std::string* arg) {
        nlohmann::json body{{"query", query}};
        // The id goes out as a JSON number: "42" becomes [42]. A scan sends no "args" at all.
        if (arg) body["args"] = nlohmann::json::array({std::atoi(arg->c_str())});
        auto res = client_->Post("/api/v1/execute", body.dump(), "application/json");
        // A failed request gives "", which cannot equal the direct program's JSON in main()'s
        // check.
        return res ? res->body : std::string();
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::unique_ptr<httplib::Client> client_;
};

// Global because the benchmark functions receive only their State. main() fills both before the
// benchmarks run and resets them before dropping the table.
std::unique_ptr<Direct> direct;
std::unique_ptr<Bridge> viaBridge;
// main() looks the samples up by the names given to measure(). A name that differs would insert an
// empty list, and median() needs at least one value.
std::map<std::string, std::vector<double>> samples;  // microseconds per answer

template <typename Runner>
void measure(benchmark::State& state, Runner& runner, const std::string& query, bool lookup, const char* name) {
    auto& times = samples[name];
    int id = 0;
    for (auto _ : state) {
        // Ids run from 1 to kRows and start again: counter 9999 gives 10000, 10000 gives 1. The
        // text is made before the clock starts, so it is not timed.
        std::string arg = std::to_string(id % kRows + 1);
        ++id;
        const auto start = std::chrono::steady_clock::now();
        std::string body = runner.run(query, lookup ? &arg : nullptr);
        // The clock stops before the sample is stored, so growth of the list stays out of the
        // samples.
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(body);
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    // Sorts a copy; the list itself keeps gathering samples if the benchmark is called again.
    auto sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["p50_us"] = sorted[sorted.size() / 2];
    // With 3000 samples this is index 2970; with 100 it is index 99, the slowest one.
    state.counters["p99_us"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
}

void LookupDirect(benchmark::State& s) { measure(s, *direct, kLookup, true, "lookup direct"); }
void LookupBridge(benchmark::State& s) { measure(s, *viaBridge, kLookup, true, "lookup bridge"); }
void ScanDirect(benchmark::State& s) { measure(s, *direct, kScan, false, "scan direct"); }
void ScanBridge(benchmark::State& s) { measure(s, *viaBridge, kScan, false, "scan bridge"); }

// Takes its own copy to sort. For an even count it returns the upper middle value: of 100, the
// 51st smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // libpq treats an empty port as its default, which could reach some other server, so the run
    // stops here first.
    if (env("TUVEK_TEST_PG_PORT").empty()) {
        std::fprintf(stderr, "TUVEK_TEST_PG_* unset: run `eval \"$(scripts/testDatabases.sh start)\"` first\n");
        return 1;
    }
    PGconn* admin = connectDirect();
    exec(admin, "CREATE TABLE " + kTable +
                    " (id int4 PRIMARY KEY, code text, name varchar(64), qty numeric(10,2), price float8,"
                    "  active bool, created timestamp, note text)");
    // Values follow from the row number, so every run has the same data. Row 10 gets "C10", qty
    // 10.25, price 15, active true, 00:10 on 2024-01-01 and a NULL note.
    exec(admin, "INSERT INTO " + kTable +
                    " SELECT g, 'C' || g, 'Item number ' || g, (g % 100) + 0.25, g * 1.5, g % 2 = 0,"
                    " TIMESTAMP '2024-01-01' + g * INTERVAL '1 minute', CASE WHEN g % 10 = 0 THEN NULL ELSE 'note' END"
                    " FROM generate_series(1, " + std::to_string(kRows) + ") g");
    // Refreshes the planner's statistics now, so plans do not depend on when the server would do
    // it by itself.
    exec(admin, "ANALYZE " + kTable);

    direct = std::make_unique<Direct>();
    viaBridge = std::make_unique<Bridge>();
    const std::string one = "42";
    // Times are comparable only if both sides produce the same bytes. These calls also run each
    // query once on both sides before anything is measured.
    if (direct->run(kLookup, &one) != viaBridge->run(kLookup, &one) ||
        direct->run(kScan, nullptr) != viaBridge->run(kScan, nullptr)) {
        std::fprintf(stderr, "the bridge and the direct program answer differently\n");
        return 1;
    }

    // Fixed iteration counts give both sides equally many samples. Real time is used because the
    // server and the bridge work in other processes, whose CPU time this one does not see.
    benchmark::RegisterBenchmark("lookup/direct", LookupDirect)->Iterations(3000)->UseRealTime();
    benchmark::RegisterBenchmark("lookup/bridge", LookupBridge)->Iterations(3000)->UseRealTime();
    benchmark::RegisterBenchmark("scan/direct", ScanDirect)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scan/bridge", ScanBridge)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Both clients close their connections before the table is dropped; the admin connection stays
    // open for that last statement.
    viaBridge.reset();
    direct.reset();
    exec(admin, "DROP TABLE " + kTable);
    PQfinish(admin);

    // Microseconds to milliseconds: medians of 850 and 350 give 0.5 ms. A faster bridge gives a
    // negative gap, which also meets the target.
    const double lookupGap = (median(samples["lookup bridge"]) - median(samples["lookup direct"])) / 1000.0;
    const double scanRatio = median(samples["scan bridge"]) / median(samples["scan direct"]);
    std::printf("\nlookup: bridge median %.3f ms over direct (target <= 2 ms): %s\n", lookupGap,
                lookupGap <= 2.0 ? "met" : "MISSED");
    std::printf("scan:   bridge median %.2fx direct (target <= 1.5x): %s\n", scanRatio,
                scanRatio <= 1.5 ? "met" : "MISSED");
    // A missed target is only printed; the exit code stays 0.
    return 0;
}
