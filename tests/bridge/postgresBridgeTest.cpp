// The built program against a real PostgreSQL server.
#include "bridge/bridgeProcess.h"
#include "support/watchdog.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <thread>
#include <vector>

namespace bridge::test {
namespace {

// A direct connection of the test's own, to look at the server beside the bridge.
class Admin {
public:
    // The two arrays run in parallel and end with a null key. They only borrow their text, so port
    // must be a named string that lives until the call returns. The call waits until the
    // connection stands or has failed; ok() tells which.
    explicit Admin(const TestDatabase& db) {
        const std::string port = std::to_string(db.port);
        const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
        const char* values[] = {db.host.c_str(), port.c_str(), db.db.c_str(), db.user.c_str(), db.password.c_str(),
                                nullptr};
        conn_ = PQconnectdbParams(keys, values, 0);
    }
    // libpq wants PQfinish even for a connection that failed, as the object is allocated all the
    // same.
    ~Admin() { PQfinish(conn_); }
    bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }
    // Gives the first column of the first row as text, and "<error>" for a failed statement or no
    // row at all. An SQL NULL comes out as empty text. The value is copied before PQclear, which
    // frees the storage PQgetvalue points into.
    std::string scalar(const std::string& sql) {
        PGresult* r = PQexec(conn_, sql.c_str());
        std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "<error>";
        PQclear(r);
        return v;
    }
    // Counts the sessions by the name the bridge gave them in its connection parameters. Admin
    // sets no such name, so its own connection stays out of the count. If the query fails, stoi
    // throws on "<error>".
    int sessionsOf(const std::string& application) {
        return std::stoi(scalar("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + application + "'"));
    }

private:
    PGconn* conn_;
};

// SetUp only starts the bridge and leaves connecting to the tests, because some of them first send
// a refused body or connect from several threads at once. There is no TearDown, so a test that
// creates a table drops it itself.
class BridgePostgres : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = testDatabase("PG");
        if (HasFailure()) FAIL() << "no test database";  // a fatal failure skips the test body
        if (!found) GTEST_SKIP() << "TUVEK_TEST_PG_* unset: run `eval \"$(scripts/testDatabases.sh start)\"` first";
        db = *found;
        // Names this bridge's sessions on the server, so they can be counted.
        application = "tuvek_test_" + std::to_string(::getpid());
        bridge = BridgeProcess::startOnFreePort();
        ASSERT_TRUE(bridge);
    }

    // A fatal failure in here returns from connect() only, not from the test that called it.
    void connect() {
        Answer a = bridge->post("/api/v1/connect", connectBody(db, "Postgres", params()));
        ASSERT_EQ(a.status, 200) << a.body;
        ASSERT_EQ(a.body, R"({"connected":true,"message":"success"})");
    }

    // Written like the query part of a URL; the server then shows application_name in
    // pg_stat_activity, where sessionsOf() looks for it.
    std::string params() const { return "?sslmode=disable&application_name=" + application; }

    Answer execute(const std::string& query, const nlohmann::json& args = nullptr) {
        return bridge->execute(query, args);
    }

    TestDatabase db;
    std::string application;
    std::unique_ptr<BridgeProcess> bridge;
};

TEST_F(BridgePostgres, RowsCarryTheKindsOfTheirTypeNames) {
    connect();
    // The letters before the aliases fix the place of each key. "B_upper" comes last in the query
    // but first in the answer, since B (0x42) sorts before b (0x62). The second argument, 41, is
    // bound as a number, yet the sum comes back as the text "42". Of the fraction .120 the
    // trailing zero is dropped, and a DATE becomes midnight UTC.
    Answer a = execute(
        "SELECT 42::int4 AS \"b_int4\", 9000000000::int8 AS \"c_int8\", 2.5::float8 AS \"d_float8\","
        " true AS \"e_bool\", NULL::bool AS \"f_null_bool\", NULL::text AS \"g_null_text\","
        " TIMESTAMP '2024-01-31 10:15:00' AS \"h_ts\", TIMESTAMP '2024-01-31 10:15:00.120' AS \"i_ts_frac\","
        " TIMESTAMPTZ '2024-01-31 10:15:00+00' AS \"j_tstz\", DATE '2024-01-31' AS \"k_date\","
        " 112.5::numeric(10,2) AS \"l_numeric\", $1::text AS \"m_arg\", ($2::int4 + 1) AS \"n_arg\","
        " 'x' AS \"B_upper\"",
        nlohmann::json::array({"text arg", 41}));
    ASSERT_EQ(a.status, 200) << a.body;
    // Keys in byte order; for PostgreSQL only BOOL is not text.
    EXPECT_EQ(a.body,
              R"({"success":true,"message":"","data":[{"B_upper":"x","b_int4":"42","c_int8":"9000000000",)"
              R"("d_float8":"2.5","e_bool":true,"f_null_bool":false,"g_null_text":"","h_ts":"2024-01-31T10:15:00Z",)"
              R"("i_ts_frac":"2024-01-31T10:15:00.12Z","j_tstz":"2024-01-31T10:15:00Z","k_date":"2024-01-31T00:00:00Z",)"
              R"("l_numeric":"112.50","m_arg":"text arg","n_arg":"42"}]})");

    // One line per column on standard error with the type name.
    const std::string errors = bridge->errors();
    // The date and time before the text are checked for this one type; the loop below looks at the
    // names alone.
    const std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d cols type: INT4)");
    EXPECT_TRUE(std::regex_search(errors, line)) << errors;
    // The newline matters here: without it the line for TIMESTAMPTZ would also satisfy the search
    // for TIMESTAMP.
    for (const char* name : {"INT8", "FLOAT8", "BOOL", "TEXT", "TIMESTAMP", "TIMESTAMPTZ", "DATE", "NUMERIC"}) {
        EXPECT_NE(errors.find(std::string("cols type: ") + name + "\n"), std::string::npos) << name;
    }
}

TEST_F(BridgePostgres, NulInQueryArgumentOrSettingIsRefusedBeforeTheDatabase) {
    // A NUL in a host: refused, and the bridge is still free to connect properly.
    nlohmann::json badHost = nlohmann::json::parse(connectBody(db, "Postgres", params()));
    badHost["host"] = db.host + std::string("\0evil", 5);
    Answer refused = bridge->post("/api/v1/connect", badHost.dump());
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(nlohmann::json::parse(refused.body).contains("error")) << refused.body;
    // connect() insists on success, and the queries below need that connection, so a bridge left
    // half set up by the refused body would show here.
    connect();

    const std::string table = "nul_" + std::to_string(::getpid());
    ASSERT_EQ(execute("CREATE TABLE " + table + " (i int, t text)").status, 200);
    ASSERT_EQ(execute("INSERT INTO " + table + " VALUES (1, 'a'), (2, 'b')").status, 200);
    expectNulRefusedBeforeTheDatabase(*bridge, table, "$1");
    // The table must hold the same two rows as before the refused requests. The count is "2" in
    // quotes because integers from PostgreSQL are answered as text.
    EXPECT_EQ(execute("SELECT count(*)::int4 AS n, string_agg(t, ',' ORDER BY i) AS t FROM " + table).body,
              R"({"success":true,"message":"","data":[{"n":"2","t":"a,b"}]})");
    execute("DROP TABLE " + table);
}

TEST_F(BridgePostgres, ConnectIsStickyAndKeepsTheFirstDatabase) {
    // These characters separate the parts of a URL. With a password that has none of them, the
    // connects below would succeed even if it were put into a URL unescaped.
    ASSERT_NE(db.password.find_first_of("@:/"), std::string::npos) << "the test password should need escaping in a URL";
    connect();
    TestDatabase wrongPassword = db;
    wrongPassword.password = "wrong";
    TestDatabase otherDatabase = db;
    otherDatabase.db = db.otherDb;
    // Once connected, the bridge answers success to any body it can bind, whatever the settings: a
    // wrong password, another database, an unknown type or hardly any settings at all.
    for (const std::string& body : {connectBody(wrongPassword, "postgres"), connectBody(otherDatabase, "postgres"),
                                    connectBody(db, "sqlite"), std::string(R"({"databaseType":"mysql"})")}) {
        SCOPED_TRACE(body);
        Answer a = bridge->post("/api/v1/connect", body);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, R"({"connected":true,"message":"success"})");
    }
    // A body that cannot be bound is still a binding error.
    EXPECT_EQ(bridge->post("/api/v1/connect", R"({"port":"1"})").status, 400);
    // Success alone does not tell which database is in use, so the server is asked: it must be the
    // one of the first connect.
    Answer a = execute("SELECT current_database() AS db");
    EXPECT_EQ(a.body, R"({"success":true,"message":"","data":[{"db":")" + db.db + R"("}]})");
    // The requests came one after another, so the pool never needed a second session.
    EXPECT_EQ(Admin(db).sessionsOf(application), 1);
}

TEST_F(BridgePostgres, AnswersAreDatedByTheDatabasesClock) {
    connect();
    // This zone is 14 hours ahead of UTC, so a date made from the session's local time would be
    // far from GMT.
    expectTheDatabasesClockInTheDate(*bridge, "SET TIME ZONE 'Pacific/Kiritimati'");
}

// The Date of an answer is when it came, not when the session's transaction
// began: a statement that opens one leaves the session in it, and the
// answers after it, seconds later, must not be dated back to it.
TEST_F(BridgePostgres, AnswersWithinAnOpenTransactionAreDatedWhenTheyCome) {
    connect();
    // In PostgreSQL now() stands still at the start of the transaction, so a date read from it
    // would lag by the pause below. The second case also reads inside the transaction before the
    // pause, and in the third the dated statement is the one that ends it.
    const struct Case {
        const char* name;
        std::vector<std::string> before;  // the last one opens the transaction the query runs in
        const char* query;
    } cases[] = {
        {"begun", {"BEGIN"}, "SELECT 1 AS one"},
        {"begun, then read", {"BEGIN ISOLATION LEVEL REPEATABLE READ", "SELECT 2 AS two"}, "SELECT 1 AS one"},
        {"ended", {"BEGIN"}, "COMMIT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each statement is a request of its own. They come one at a time and so meet in the
        // pool's one session, which is what keeps the transaction open between them.
        for (const std::string& statement : c.before) ASSERT_EQ(execute(statement).status, 200) << statement;
        // Long enough for the transaction's start to lie whole seconds back.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        // HTTP dates count whole seconds, so a date taken from the start of the transaction would
        // be two or three seconds behind.
        expectDatedAsItComes(*bridge, c.query);
        // Ends the transaction before the next case begins its own. After the COMMIT case there is
        // none left, and PostgreSQL only warns about that.
        execute("ROLLBACK");
    }
}

// A query the database refuses answers as before: no Date, and the session
// it left in a failed transaction dates the statement that ends it.
TEST_F(BridgePostgres, AFailedQueryIsNotDated) {
    connect();
    // The empty string runs the failing query on its own; with BEGIN the error leaves the session
    // in a failed transaction.
    for (const char* begin : {"", "BEGIN"}) {
        SCOPED_TRACE(begin);
        if (*begin) ASSERT_EQ(execute(begin).status, 200);
        const Answer failed = execute("SELECT 1 / 0 AS n");
        EXPECT_EQ(failed.status, 400);
        EXPECT_EQ(failed.date, "") << "a failure dated";
        const auto body = nlohmann::json::parse(failed.body);
        EXPECT_EQ(body["success"], false) << failed.body;
        EXPECT_NE(body["message"].get<std::string>().find("division by zero"), std::string::npos) << failed.body;
        EXPECT_TRUE(body["data"].is_null()) << failed.body;
        // In a failed transaction PostgreSQL refuses everything but the statements that end it, so
        // a clock query sent ahead of this ROLLBACK would fail. Outside a transaction ROLLBACK
        // merely warns, so both rounds expect 200.
        const Answer ended = execute("ROLLBACK");
        EXPECT_EQ(ended.status, 200) << ended.body;
        EXPECT_FALSE(ended.date.empty()) << "the statement after a failure goes undated";
        // The session must be usable again, with no trace of the failure.
        EXPECT_EQ(execute("SELECT 'x' AS one").body, R"({"success":true,"message":"","data":[{"one":"x"}]})");
    }
}

TEST_F(BridgePostgres, StatementsWithoutRowsAnswerDataNull) {
    connect();
    const std::string table = "bridge_norows_" + std::to_string(::getpid());
    const char* nullData = R"({"success":true,"message":"","data":null})";
    EXPECT_EQ(execute("CREATE TABLE " + table + " (id int4, name text)").body, nullData);
    EXPECT_EQ(execute("INSERT INTO " + table + " VALUES ($1, $2)", nlohmann::json::array({7, "seven"})).body, nullData);
    EXPECT_EQ(execute("UPDATE " + table + " SET name = $1 WHERE id = $2", nlohmann::json::array({"SEVEN", 7})).body,
              nullData);
    // No row has the id 8. A SELECT that finds nothing answers just like a statement that returns
    // no rows.
    EXPECT_EQ(execute("SELECT id FROM " + table + " WHERE id = $1", nlohmann::json::array({8})).body, nullData);
    // The answers above do not tell how many rows were touched, so this reads back what the INSERT
    // and the UPDATE did.
    EXPECT_EQ(execute("SELECT name FROM " + table + " WHERE id = $1", nlohmann::json::array({7})).body,
              R"({"success":true,"message":"","data":[{"name":"SEVEN"}]})");
    EXPECT_EQ(execute("DROP TABLE " + table).body, nullData);
}

TEST_F(BridgePostgres, FailuresAnswerWithTheServersText) {
    connect();
    // In order: a syntax error, a value that does not convert, one argument for two placeholders,
    // two statements in one query, and a JSON object, which is no kind an argument can have.
    const struct {
        const char* query;
        nlohmann::json args;
    } cases[] = {
        {"SELEC 1", nullptr},
        {"SELECT $1::int4", nlohmann::json::array({"not a number"})},
        {"SELECT $1::int4, $2::int4", nlohmann::json::array({1})},
        {"SELECT 1; SELECT 2", nullptr},  // one statement only
        {"SELECT $1", nlohmann::json::array({nlohmann::json::object()})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        Answer a = execute(c.query, c.args);
        EXPECT_EQ(a.status, 400);
        auto body = nlohmann::ordered_json::parse(a.body);
        EXPECT_EQ(body["success"], false);
        EXPECT_FALSE(body["message"].get<std::string>().empty());
        EXPECT_TRUE(body["data"].is_null());
    }
    EXPECT_EQ(execute("SELECT 1 AS one").status, 200);  // the pool is as it was
}

// The gate connection holds a lock that every query asks for, so the queries pile up until ten
// wait at once, and a watcher samples the number of sessions all the while. Then the gate opens,
// the clients finish and the counts are compared.
TEST_F(BridgePostgres, FifteenSlowQueriesAtOnceUseAtMostTenSessions) {
    connect();
    Admin admin(db);
    ASSERT_TRUE(admin.ok());
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    std::thread watcher([&] {
        while (!done) {
            // Only this thread writes most, so the separate load and store lose nothing.
            most = std::max(most.load(), admin.sessionsOf(application));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Each query waits on a lock held here until ten of them wait at once, so
    // however slowly the machine starts the clients, all ten sessions are in use.
    // (A connection of its own: the watcher's is used on its thread.)
    Admin gate(db);
    ASSERT_TRUE(gate.ok());
    // Taken in exclusive mode and for the whole session, so it blocks the shared requests below
    // until it is unlocked. The function returns void, which reads as empty text; only "<error>"
    // means failure.
    ASSERT_NE(gate.scalar("SELECT pg_advisory_lock(7301)"), "<error>");
    // Sized before the threads start, and each thread writes its own element, so neither a lock
    // nor a reallocation comes in.
    std::vector<Answer> answers(15);
    std::vector<std::thread> clients;
    for (int i = 0; i < 15; ++i) {
        clients.emplace_back([&, i] {
            // Shared locks do not block each other, so all waiting queries go on together once the
            // gate opens. The lock ends with the statement's transaction, and no session goes back
            // to the pool still holding it. A void result cast to text is empty, hence "slept":""
            // in the answers.
            answers[static_cast<std::size_t>(i)] = execute(
                "SELECT pg_advisory_xact_lock_shared(7301)::text AS slept, $1::int4 AS n", nlohmann::json::array({i}));
        });
    }
    // Only queries that have reached the server are counted. The other five clients wait for a
    // session inside the bridge, so the count stops at ten.
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                                "application_name = '" + application + "'";
    const auto hang = std::chrono::steady_clock::now() + tuvek::testing::kHangWatchdog;
    while (gate.scalar(waiting) != "10" && std::chrono::steady_clock::now() < hang)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop may also have ended by the time limit, so the count is asked again. This must not
    // be an ASSERT: returning here would destroy running std::thread objects, which ends the whole
    // test program.
    EXPECT_EQ(gate.scalar(waiting), "10") << "hung: ten queries never waited at once";
    EXPECT_NE(gate.scalar("SELECT pg_advisory_unlock(7301)::text"), "<error>");
    for (auto& t : clients) t.join();
    // Set after the clients are done, so the watcher samples through the whole run. Once it is
    // joined, admin may be used on this thread again.
    done = true;
    watcher.join();
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        // Each client must get its own number back, which shows that answers are not mixed up
        // between sessions.
        EXPECT_EQ(answers[static_cast<std::size_t>(i)].body,
                  R"({"success":true,"message":"","data":[{"n":")" + std::to_string(i) + R"(","slept":""}]})");
    }
    // A wait of zero only asks: no exit status means that the bridge is still running.
    EXPECT_FALSE(bridge->waitExit(std::chrono::milliseconds(0)).has_value()) << bridge->errors();
    EXPECT_LE(most, 10);
    EXPECT_EQ(admin.sessionsOf(application), 10);  // all ten were used, and are kept idle
}

TEST_F(BridgePostgres, ConcurrentFirstConnectsOpenOnePool) {
    std::vector<Answer> answers(6);
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        clients.emplace_back([&, i] { answers[i] = bridge->post("/api/v1/connect", connectBody(db, "postgres", params())); });
    }
    for (auto& t : clients) t.join();
    for (const auto& a : answers) EXPECT_EQ(a.body, R"({"connected":true,"message":"success"})");
    // If every request opened a pool of its own, up to six sessions would carry this name.
    EXPECT_EQ(Admin(db).sessionsOf(application), 1);
}

TEST_F(BridgePostgres, SessionsClosedByTheServerAreReplaced) {
    connect();
    ASSERT_EQ(execute("SELECT 1 AS one").status, 200);
    Admin admin(db);
    // Counts the sessions it ends: there must be exactly one, the idle session left from the query
    // above.
    EXPECT_EQ(admin.scalar("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = '" +
                           application + "'"),
              "1");
    // The server needs a moment to end the session.
    const auto hang = std::chrono::steady_clock::now() + tuvek::testing::kHangWatchdog;
    while (admin.sessionsOf(application) > 0 && std::chrono::steady_clock::now() < hang)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(admin.sessionsOf(application), 0) << "hung: the session was never ended";
    // The pool still holds the ended session. It must put a new one in its place without the
    // client seeing a failure.
    EXPECT_EQ(execute("SELECT 2 AS two").body, R"({"success":true,"message":"","data":[{"two":"2"}]})");
}

TEST_F(BridgePostgres, ClientHangingUpDoesNotEndTheBridge) {
    connect();
    // A large answer, and a client that resets the connection instead of reading it.
    const std::string body = R"j({"query":"SELECT repeat('x', 1000) AS pad FROM generate_series(1, 20000)"})j";
    // The request is written by hand so that the test owns the socket and can choose how it is
    // closed.
    const std::string request = "POST /api/v1/execute HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (int i = 0; i < 3; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = loopbackAddress(bridge->port());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        char first[16];
        ::recv(fd, first, sizeof first, 0);  // the answer has started
        // Lingering switched on with a time of zero makes close() reset the connection and drop
        // unread data. Writing to such a socket can raise SIGPIPE, which ends a process that does
        // not deal with it.
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    EXPECT_EQ(bridge->get("/api/v1/health").body, R"({"message":"ok"})");
    EXPECT_FALSE(bridge->waitExit(std::chrono::milliseconds(0)).has_value());
}

TEST_F(BridgePostgres, CredentialsNeverReachTheConsole) {
    connect();
    TestDatabase wrong = db;
    // The wrong password contains the right one, so the search below for db.password also finds
    // the wrong one if a failure message repeats it.
    wrong.password = "Wrong-" + db.password;
    // The first bridge is already connected and would answer success without trying the password,
    // so the failure needs a fresh one.
    auto second = BridgeProcess::startOnFreePort();
    ASSERT_TRUE(second);
    Answer failed = second->post("/api/v1/connect", connectBody(wrong, "postgres"));
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(nlohmann::json::parse(failed.body)["connected"], false);
    for (const auto* b : {bridge.get(), second.get()}) {
        const std::string console = b->output() + b->errors();
        EXPECT_EQ(console.find(db.password), std::string::npos);
        // This and the next check catch a connection URL even if its password is escaped or
        // masked.
        EXPECT_EQ(console.find("postgres://"), std::string::npos);
        EXPECT_EQ(console.find(db.user + ":"), std::string::npos);
    }
}

}  // namespace
}  // namespace bridge::test
