// The built program against a real MariaDB server.
#include "bridge/bridgeProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

namespace bridge::test {
namespace {

// Drives the bridge program over HTTP against a MariaDB server and compares its JSON answers,
// mostly as whole bodies. SetUp finds the test database, starts a bridge on a free port and
// connects it, so each test has a bridge of its own and what it does to a session stays out of the
// other tests. Statements go through execute(). The table name carries the process id, and
// TearDown drops that table through the same bridge, so a test that creates it need not clean up.
class BridgeMySql : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = testDatabase("MYSQL");
        // HasFailure is asked before the empty result, so a failure recorded during the lookup
        // ends here and does not go on to the skip.
        if (HasFailure()) FAIL() << "no test database";  // a fatal failure skips the test body
        if (!found) GTEST_SKIP() << "TUVEK_TEST_MYSQL_* unset: run `eval \"$(scripts/testDatabases.sh start)\"` first";
        db = *found;
        bridge = BridgeProcess::startOnFreePort();
        ASSERT_TRUE(bridge);
        Answer a = bridge->post("/api/v1/connect", connectBody(db, "mysql"));
        ASSERT_EQ(a.body, R"({"connected":true,"message":"success"})");
        // Set last: while the name is empty, TearDown knows that the bridge never got connected
        // and sends no statement.
        table = "bridge_kinds_" + std::to_string(::getpid());
    }

    void TearDown() override {
        // TearDown also runs after a skip or a failed SetUp, when bridge may still be null. IF
        // EXISTS covers the tests that never create the table.
        if (bridge && !table.empty()) execute("DROP TABLE IF EXISTS " + table);
    }

    Answer execute(const std::string& query, const nlohmann::json& args = nullptr) {
        return bridge->execute(query, args);
    }

    TestDatabase db;
    std::unique_ptr<BridgeProcess> bridge;
    std::string table;
};

TEST_F(BridgeMySql, RowsCarryTheKindsOfTheirTypeNames) {
    const char* nullData = R"({"success":true,"message":"","data":null})";
    ASSERT_EQ(execute("CREATE TABLE " + table +
                      " (i INT, b BIGINT, d DOUBLE, m DECIMAL(10,2), v VARCHAR(20), t DATETIME(6), flag TINYINT(1),"
                      "  u BIGINT UNSIGNED, f FLOAT)")
                  .body,
              nullData);
    // 9000000000 needs more than 32 bits, and 18446744073709551615 is the largest unsigned 64-bit
    // value, too large for a signed BIGINT.
    ASSERT_EQ(execute("INSERT INTO " + table + " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      nlohmann::json::array({-7, 9000000000LL, 12.0, "112.50", "caf\xC3\xA9", "2024-01-31 10:15:00.25",
                                             1, 18446744073709551615ULL, 1.5}))
                  .body,
              nullData);
    // Only i is named, so the other eight columns take their default, NULL as well.
    ASSERT_EQ(execute("INSERT INTO " + table + " (i) VALUES (NULL)").body, nullData);

    // "i IS NULL" is 0 for the row with -7 and 1 for the NULL row, which puts the NULL row last;
    // ordering by i alone would put it first.
    Answer a = execute("SELECT * FROM " + table + " ORDER BY i IS NULL, i");
    ASSERT_EQ(a.status, 200) << a.body;
    // Keys in byte order; NULLs as their kind's zero; unsigned and FLOAT as text.
    EXPECT_EQ(a.body,
              R"({"success":true,"message":"","data":[)"
              R"({"b":9000000000,"d":12,"f":"1.5","flag":1,"i":-7,"m":"112.50","t":"2024-01-31T10:15:00.25Z",)"
              "\"u\":\"18446744073709551615\",\"v\":\"caf\xC3\xA9\"},"
              R"({"b":0,"d":0,"f":"","flag":0,"i":0,"m":"","t":"","u":"","v":""}]})");
    // The prefix and the newline pin the whole name: a line for UNSIGNED BIGINT does not pass for
    // BIGINT.
    for (const char* name : {"INT", "BIGINT", "DOUBLE", "DECIMAL", "VARCHAR", "DATETIME", "TINYINT",
                             "UNSIGNED BIGINT", "FLOAT"}) {
        EXPECT_NE(bridge->errors().find(std::string("cols type: ") + name + "\n"), std::string::npos) << name;
    }
}

TEST_F(BridgeMySql, ArgumentsAreBoundToQuestionMarks) {
    // The quote in the third argument would end a string literal if it were pasted into the SQL;
    // bound as a value, it comes back unchanged.
    Answer a = execute("SELECT ? AS text_arg, ? + 1 AS number_arg, ? AS quote_arg",
                       nlohmann::json::array({"RCP-1", 41, "x' OR '1'='1"}));
    EXPECT_EQ(a.body,
              R"({"success":true,"message":"","data":[{"number_arg":42,"quote_arg":"x' OR '1'='1","text_arg":"RCP-1"}]})");
}

TEST_F(BridgeMySql, NulInQueryArgumentOrSettingIsRefusedBeforeTheDatabase) {
    ASSERT_EQ(execute("CREATE TABLE " + table + " (i INT, t VARCHAR(10))").status, 200);
    ASSERT_EQ(execute("INSERT INTO " + table + " VALUES (1, 'a'), (2, 'b')").status, 200);
    expectNulRefusedBeforeTheDatabase(*bridge, table, "?");
    // Both rows must still be there as inserted: none of the refused requests may have run even a
    // part of its statement.
    EXPECT_EQ(execute("SELECT COUNT(*) AS n, GROUP_CONCAT(t ORDER BY i) AS t FROM " + table).body,
              R"({"success":true,"message":"","data":[{"n":2,"t":"a,b"}]})");

    // A host with a NUL, on a bridge not connected yet.
    auto fresh = BridgeProcess::startOnFreePort();
    ASSERT_TRUE(fresh);
    nlohmann::json badHost = nlohmann::json::parse(connectBody(db, "mysql"));
    // The explicit length 5 is needed: without it the string would stop at the leading NUL and be
    // empty.
    badHost["host"] = db.host + std::string("\0evil", 5);
    Answer refused = fresh->post("/api/v1/connect", badHost.dump());
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(nlohmann::json::parse(refused.body).contains("error")) << refused.body;
    // The refused connect must not count as the first one, so proper settings still work on the
    // same bridge.
    EXPECT_EQ(fresh->post("/api/v1/connect", connectBody(db, "mysql")).body, R"({"connected":true,"message":"success"})");
}

TEST_F(BridgeMySql, TwoColumnsOfOneNameGiveTheLaterValue) {
    EXPECT_EQ(execute("SELECT 1 AS x, 2 AS x").body, R"({"success":true,"message":"","data":[{"x":2}]})");
}

TEST_F(BridgeMySql, InvalidUtf8FromTheDatabaseIsReplaced) {
    // The byte FF is never valid in UTF-8 and becomes U+FFFD (EF BF BD), while 61 stays "a". The
    // expected literal is split because "\xBDa" would read the a as one more hex digit.
    Answer a = execute("SELECT X'ff61' AS raw");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(nlohmann::json::parse(a.body)["data"][0]["raw"], "\xEF\xBF\xBD" "a");
}

TEST_F(BridgeMySql, AnswersAreDatedByTheDatabasesClock) {
    // A date taken from the session's local time would be 13 hours ahead of GMT.
    expectTheDatabasesClockInTheDate(*bridge, "SET time_zone = '+13:00'");
}

// Whatever a statement left the session in, its next answer is dated by the
// database's clock as it runs: a zone a day behind, an open transaction, a
// time the session was told to take as now.
TEST_F(BridgeMySql, AnswersAreDatedByTheDatabasesClockWhateverTheSessionWasLeftIn) {
    // SET timestamp holds NOW() at 2001-09-09 01:46:40 UTC, so a date read from NOW() would be
    // years off.
    for (const char* leftIn : {"SET time_zone = '-12:00'", "BEGIN", "SET timestamp = 1000000000"}) {
        SCOPED_TRACE(leftIn);
        expectTheDatabasesClockInTheDate(*bridge, leftIn);
    }
}

TEST_F(BridgeMySql, NoRowsAndFailures) {
    // A query that finds no row answers null, not an empty list.
    EXPECT_EQ(execute("SELECT 1 AS one FROM DUAL WHERE 1 = 0").body, R"({"success":true,"message":"","data":null})");
    for (const auto& [query, args] : {std::pair<std::string, nlohmann::json>{"SELEC 1", nullptr},
                                      {"SELECT ?", nullptr},
                                      {"SELECT 1; SELECT 2", nullptr}}) {
        SCOPED_TRACE(query);
        Answer a = execute(query, args);
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(nlohmann::json::parse(a.body)["success"], false);
    }
}

}  // namespace
}  // namespace bridge::test
