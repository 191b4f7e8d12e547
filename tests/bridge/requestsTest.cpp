// Binding of request bodies, answer envelopes and the checks made before a
// request reaches a handler.
#include "bridgeServer.h"
#include "database/databaseType.h"
#include "handlers.h"
#include "requests/bodyBinding.h"
#include "requests/connectionRequest.h"
#include "requests/queryRequest.h"

#include <gtest/gtest.h>

#include <limits>

namespace bridge::requests {
namespace {

// Checks, without a server or a database, how JSON bodies become requests, how answers become
// JSON, and which headers and settings are accepted. Bodies go through the bind functions, which
// throw BindError for what they cannot take; toSqlValues then turns a list of arguments into typed
// values. The later tests call plain functions that judge a content type, a host, a port or a
// database type, or that format a date. Several tests walk a table of cases, with SCOPED_TRACE
// naming the one that fails. They share no state, so their order does not matter.
TEST(BridgeConnectionRequest, ReadsKnownKeysAndLeavesMissingOnesEmpty) {
    auto r = bindConnectionRequest(
        R"({"host":"db.local","port":5432,"db":"odoo","userName":"u","password":"p@ss:/w","databaseType":"Postgres","params":"?sslmode=disable","extra":[1]})");
    EXPECT_EQ(r.Host, "db.local");
    EXPECT_EQ(r.Port, 5432);
    EXPECT_EQ(r.Db, "odoo");
    EXPECT_EQ(r.UserName, "u");
    EXPECT_EQ(r.Password, "p@ss:/w");
    EXPECT_EQ(r.DatabaseType, "Postgres");
    EXPECT_EQ(r.Params, "?sslmode=disable");

    // A null counts as a missing key: empty text, or 0 for the port.
    auto empty = bindConnectionRequest(R"({"host":null,"port":null})");
    EXPECT_EQ(empty.Host, "");
    EXPECT_EQ(empty.Port, 0);
    EXPECT_EQ(empty.DatabaseType, "");
}

TEST(BridgeConnectionRequest, RefusesBodiesThatCannotBeBound) {
    // Nothing is converted: a port in quotes is refused, and so is a number given as host. 1e3
    // equals 1000 but is a floating-point number to the parser, and 18446744073709551615 is beyond
    // the signed 64-bit range.
    const char* bodies[] = {
        "",
        "not json",
        "[]",
        "\"text\"",
        R"({"port":"5432"})",
        R"({"port":5432.5})",
        R"({"port":1e3})",
        R"({"port":18446744073709551615})",
        R"({"host":5})",
        R"({"password":true})",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_THROW(bindConnectionRequest(body), BindError);
    }
}

TEST(BridgeRequests, NulInsideATextIsABindingError) {
    // These are six characters, a backslash, a u and four zeros, and not yet a NUL. The bodies are
    // thus valid JSON, and the NUL appears only when the parser decodes the escape.
    const std::string nul("\\u0000");
    const struct {
        const char* name;
        std::string body;
        bool query;  // else a connection request
    } cases[] = {
        {"query", R"({"query":"DELETE FROM t)" + nul + R"( WHERE i = 1"})", true},
        {"text argument", R"({"query":"SELECT $1","args":[1,"ab)" + nul + R"(cd"]})", true},
        {"host", R"({"host":"127.0.0.1)" + nul + R"(evil","port":5432})", false},
        {"database", R"({"db":"odoo)" + nul + R"("})", false},
        {"user", R"({"userName":")" + nul + R"("})", false},
        {"password", R"({"password":"p)" + nul + R"("})", false},
        {"params", R"({"params":"?sslmode=disable)" + nul + R"("})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.query) {
            EXPECT_THROW(bindQueryRequest(c.body), BindError);
        } else {
            EXPECT_THROW(bindConnectionRequest(c.body), BindError);
        }
    }
    // Caught by hand to compare the message, which counts arguments from 1: the NUL is in the
    // second, so it says 2.
    try {
        bindQueryRequest(R"({"query":"q","args":["a","b)" + nul + R"("]})");
        ADD_FAILURE();
    } catch (const BindError& e) {
        EXPECT_STREQ(e.what(), "argument 2 must not contain a NUL character");
    }
    EXPECT_EQ(bindQueryRequest(R"({"query":"SELECT '\\0'"})").Query, "SELECT '\\0'");  // an escaped backslash is no NUL
}

TEST(BridgeRequests, NestingIsLimitedWhileParsing) {
    // The outer object is the first level, so one bracket fewer is added: nested(3) gives
    // {"query":"q","args":[[]]}.
    const auto nested = [](int levels) {
        return R"({"query":"q","args":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    // The limit itself is still allowed: 256 levels pass and 257 are refused.
    EXPECT_NO_THROW(parseObject(nested(kMaxJsonDepth)));
    EXPECT_THROW(parseObject(nested(kMaxJsonDepth + 1)), BindError);
    try {
        parseObject(nested(100000));
        ADD_FAILURE();
    } catch (const BindError& e) {
        EXPECT_STREQ(e.what(), "JSON is nested more than 256 levels deep");
    }
}

TEST(BridgeQueryRequest, ArgsAreAnOptionalList) {
    // A missing list and a null both mean no arguments, while a single text is not taken as a list
    // of one.
    EXPECT_TRUE(bindQueryRequest(R"({"query":"SELECT 1"})").Args.empty());
    EXPECT_TRUE(bindQueryRequest(R"({"query":"SELECT 1","args":null})").Args.empty());
    EXPECT_EQ(bindQueryRequest(R"({"query":"q","args":[1,"a"]})").Args.size(), 2u);
    EXPECT_THROW(bindQueryRequest(R"({"query":"q","args":"a"})"), BindError);
    EXPECT_THROW(bindQueryRequest(R"({"query":5})"), BindError);
}

TEST(BridgeQueryRequest, ArgumentsKeepTheirJsonKinds) {
    // The kind follows the JSON text. 12.0 stays a double because of its decimal point, and 1 must
    // be signed although the parser stores it as unsigned. Only the last number, above
    // 9223372036854775807, needs the unsigned kind. std::get throws on any other kind, so a wrong
    // one fails the test.
    auto values = toSqlValues(nlohmann::json::parse(R"([1, -2, 1.5, 12.0, "a", true, null, 18446744073709551615])"));
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(std::get<std::int64_t>(values[0]), 1);
    EXPECT_EQ(std::get<std::int64_t>(values[1]), -2);
    EXPECT_EQ(std::get<double>(values[2]), 1.5);
    EXPECT_EQ(std::get<double>(values[3]), 12.0);
    EXPECT_EQ(std::get<std::string>(values[4]), "a");
    EXPECT_TRUE(std::get<bool>(values[5]));
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(values[6]));
    EXPECT_EQ(std::get<std::uint64_t>(values[7]), std::numeric_limits<std::uint64_t>::max());
    // Lists and objects have no SQL value to become; they throw std::invalid_argument.
    EXPECT_THROW(toSqlValues(nlohmann::json::parse("[[1]]")), std::invalid_argument);
    EXPECT_THROW(toSqlValues(nlohmann::json::parse("[{}]")), std::invalid_argument);
}

TEST(BridgeEnvelopes, KeysInRecordOrder) {
    // The answers are compared as text, so the order of the keys counts. The extra parentheses
    // keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ((ConnectionResponse{true, "success"}.toJson()), R"({"connected":true,"message":"success"})");
    // The third field is already JSON text and goes in without quotes; with no value the answer
    // says null.
    EXPECT_EQ((QueryResponse{true, "", std::string("[{\"a\":1}]")}.toJson()),
              R"({"success":true,"message":"","data":[{"a":1}]})");
    EXPECT_EQ((QueryResponse{false, "database not connected", std::nullopt}.toJson()),
              R"({"success":false,"message":"database not connected","data":null})");
    EXPECT_EQ(errorBody("bad"), R"({"error":"bad"})");
    // A server message in another encoding must not break the answer.
    EXPECT_EQ((QueryResponse{false, "caf\xE9", std::nullopt}.toJson()),
              "{\"success\":false,\"message\":\"caf\xEF\xBF\xBD\",\"data\":null}");
}

}  // namespace
}  // namespace bridge::requests

namespace bridge {
namespace {

TEST(BridgeRequestChecks, OnlyJsonContentTypesAreAccepted) {
    // Letter case and whatever follows the semicolon do not matter, and a subtype ending in +json
    // counts as JSON. In "text/json+" the plus is at the wrong end.
    const struct {
        const char* contentType;
        bool json;
    } cases[] = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"Application/JSON", true},
        {"application/problem+json", true},
        {"", false},
        {"text/plain", false},
        {"application/x-www-form-urlencoded", false},
        {"multipart/form-data; boundary=x", false},
        {"text/json+", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(isJsonContentType(c.contentType), c.json);
    }
}

TEST(BridgeReplies, TheDatabasesClockAsAnHttpDate) {
    // Only the exact form with a T and two-digit fields gives a date; all else gives empty text.
    // February 29 exists in 2024 but not in 2023, and an hour of 24 is refused.
    const struct {
        const char* utc;
        const char* date;
    } cases[] = {
        {"1994-11-06T08:49:37", "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"2024-02-29T23:59:59", "Thu, 29 Feb 2024 23:59:59 GMT"},
        {"2026-12-17T00:00:00", "Thu, 17 Dec 2026 00:00:00 GMT"},
        {"2023-02-29T00:00:00", ""},
        {"2024-05-20T24:00:00", ""},
        {"2024-05-20 10:00:00", ""},
        {"2024-05-20T10:00:00.123", ""},
        {"2024-5-20T10:00:00", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        EXPECT_EQ(httpDate(c.utc), c.date);
    }
}

TEST(BridgeRequestChecks, OnlyLoopbackHostNames) {
    // The whole name has to match: "localhost.evil.example" merely begins with an allowed one. A
    // port may be missing or empty, but it must be digits only and not too long.
    const struct {
        const char* host;
        bool allowed;
    } cases[] = {
        {"localhost:8081", true}, {"127.0.0.1:8081", true}, {"LOCALHOST", true}, {"[::1]:8081", true},
        {"", true},  // no Host header at all: not a browser
        {"evil.example:8081", false}, {"localhost.evil.example", false}, {"192.168.1.5:8081", false},
        {"[::1", false},
        // Parsed as host and port, not cut at the last colon or bracket.
        {"localhost:8081@evil.example", false}, {"[::1].evil", false}, {"[::1]evil:80", false},
        {"localhost:80:80", false}, {"localhost:8081x", false}, {"localhost:1234567", false},
        {"127.0.0.1:", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(isLoopbackHost(c.host), c.allowed);
    }
}

TEST(BridgeRequestChecks, PortFromEnvironment) {
    // An unset variable and an empty one both mean the default port.
    EXPECT_EQ(portFromEnvironment(nullptr), 8080);
    EXPECT_EQ(portFromEnvironment(""), 8080);
    EXPECT_EQ(portFromEnvironment("8081"), 8081);
    // A bad setting gives no value and does not fall back to 8080. Signs, spaces and trailing
    // letters are refused, and 70000 is above the highest port, 65535.
    for (const char* bad : {"abc", "-1", "70000", "8081x", " 8081", "123456"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(portFromEnvironment(bad).has_value());
    }
}

TEST(BridgeRequestChecks, DatabaseTypeInAnyLetterCase) {
    using database::DatabaseType;
    EXPECT_EQ(database::ParseDatabaseType("Postgres"), DatabaseType::Postgres);
    EXPECT_EQ(database::ParseDatabaseType("MSSQL"), DatabaseType::MsSql);
    EXPECT_EQ(database::ParseDatabaseType("mysql"), DatabaseType::MySql);
    // An unknown name and an empty one give no value; there is no default type.
    EXPECT_FALSE(database::ParseDatabaseType("sqlite").has_value());
    EXPECT_FALSE(database::ParseDatabaseType("").has_value());
}

}  // namespace
}  // namespace bridge
