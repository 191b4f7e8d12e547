// What each engine sends and how it names result types, without a server.
#include "database/msSqlEngine.h"
#include "database/mySqlEngine.h"
#include "database/postgresEngine.h"
#include "rowWriter.h"

#include <gtest/gtest.h>
#include <mysql.h>
#include <sybfront.h>
#include <sybdb.h>

#include <algorithm>
#include <limits>

namespace bridge::database {
namespace {

TEST(BridgeMsSqlEngine, DeclaresOneParameterPerArgument) {
    // The largest uint64, 18446744073709551615, is beyond bigint and has 20 digits, hence
    // decimal(20,0). A null carries no type and is declared nvarchar(1), and an empty string is
    // given through a default in the declaration itself.
    const SqlValue args[] = {std::string("RCP-1"), std::int64_t{5}, 2.5, true, nullptr, std::string(),
                             std::numeric_limits<std::uint64_t>::max()};
    EXPECT_EQ(msSqlParameterDeclaration(args),
              "@p1 nvarchar(max), @p2 bigint, @p3 float, @p4 bit, @p5 nvarchar(1), @p6 nvarchar(max) = N'', "
              "@p7 decimal(20,0)");
    EXPECT_EQ(msSqlParameterDeclaration({}), "");
}

TEST(BridgeMsSqlEngine, TypeNamesPickTheKinds) {
    // SYBFLTN splits by size as the nullable integers do: 8 bytes are FLOAT and 4 are REAL. Both
    // stay text, as do BIT and DECIMAL.
    const struct {
        int serverType;
        int size;
        const char* name;
        ColumnKind kind;
    } cases[] = {
        {SYBINT1, 1, "TINYINT", ColumnKind::Int32},
        {SYBINT2, 2, "SMALLINT", ColumnKind::Int32},
        {SYBINT4, 4, "INT", ColumnKind::Int32},
        {SYBINT8, 8, "BIGINT", ColumnKind::Int64},
        // Nullable integers come as one type whose size says which.
        {SYBINTN, 1, "TINYINT", ColumnKind::Int32},
        {SYBINTN, 2, "SMALLINT", ColumnKind::Int32},
        {SYBINTN, 4, "INT", ColumnKind::Int32},
        {SYBINTN, 8, "BIGINT", ColumnKind::Int64},
        {SYBFLTN, 8, "FLOAT", ColumnKind::Text},
        {SYBFLTN, 4, "REAL", ColumnKind::Text},
        {SYBBITN, 1, "BIT", ColumnKind::Text},
        {SYBDECIMAL, 17, "DECIMAL", ColumnKind::Text},
        {SYBMONEYN, 8, "MONEY", ColumnKind::Text},
        {SYBDATETIMN, 8, "DATETIME", ColumnKind::Text},
        {SYBMSDATETIME2, 8, "DATETIME2", ColumnKind::Text},
        {231, 100, "NVARCHAR", ColumnKind::Text},
        {167, 50, "VARCHAR", ColumnKind::Text},
        {36, 16, "UNIQUEIDENTIFIER", ColumnKind::Text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(msSqlTypeName(c.serverType, c.size), c.name);
        // columnKindFor sees only the name, so a changed spelling in msSqlTypeName can change the
        // kind as well.
        EXPECT_EQ(columnKindFor(msSqlTypeName(c.serverType, c.size)), c.kind);
    }
}

TEST(BridgeMySqlEngine, TypeNamesPickTheKinds) {
    constexpr unsigned utf8mb4 = 45;
    // The charset number tells bytes from text where MySQL sends one type for both:
    // MYSQL_TYPE_BLOB is BLOB with 63 and TEXT with 45.
    constexpr unsigned binary = 63;
    const struct {
        enum_field_types type;
        // Flags change the name too. UNSIGNED_FLAG turns INT into UNSIGNED INT, whose largest
        // value 4294967295 is above the 2147483647 of a signed 32-bit integer, and ENUM_FLAG marks
        // an ENUM that arrives as MYSQL_TYPE_STRING.
        unsigned flags;
        unsigned charset;
        const char* name;
        ColumnKind kind;
    } cases[] = {
        {MYSQL_TYPE_TINY, 0, binary, "TINYINT", ColumnKind::Int32},
        {MYSQL_TYPE_INT24, 0, binary, "MEDIUMINT", ColumnKind::Int32},
        {MYSQL_TYPE_LONG, 0, binary, "INT", ColumnKind::Int32},
        {MYSQL_TYPE_LONGLONG, 0, binary, "BIGINT", ColumnKind::Int64},
        // Unsigned values may pass the signed range: they stay exact as text.
        {MYSQL_TYPE_LONG, UNSIGNED_FLAG, binary, "UNSIGNED INT", ColumnKind::Text},
        {MYSQL_TYPE_LONGLONG, UNSIGNED_FLAG, binary, "UNSIGNED BIGINT", ColumnKind::Text},
        {MYSQL_TYPE_DOUBLE, 0, binary, "DOUBLE", ColumnKind::Float64},
        {MYSQL_TYPE_FLOAT, 0, binary, "FLOAT", ColumnKind::Text},
        {MYSQL_TYPE_NEWDECIMAL, 0, binary, "DECIMAL", ColumnKind::Text},
        {MYSQL_TYPE_DATETIME, 0, binary, "DATETIME", ColumnKind::Text},
        {MYSQL_TYPE_VAR_STRING, 0, utf8mb4, "VARCHAR", ColumnKind::Text},
        {MYSQL_TYPE_VAR_STRING, 0, binary, "VARBINARY", ColumnKind::Text},
        {MYSQL_TYPE_BLOB, 0, utf8mb4, "TEXT", ColumnKind::Text},
        {MYSQL_TYPE_BLOB, 0, binary, "BLOB", ColumnKind::Text},
        {MYSQL_TYPE_STRING, ENUM_FLAG, utf8mb4, "ENUM", ColumnKind::Text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mySqlTypeName(c.type, c.flags, c.charset), c.name);
        EXPECT_EQ(columnKindFor(mySqlTypeName(c.type, c.flags, c.charset)), c.kind);
    }
}

std::string keyword(const PostgresSettings& s, const std::string& key) {
    // libpq takes the last of repeated keywords.
    std::string value = "<absent>";
    // The loop runs to the end without a break so that the last entry wins. A missing keyword
    // keeps the initial marker, which differs from a keyword set to an empty value.
    for (const auto& [k, v] : s.keywords) {
        if (k == key) value = v;
    }
    return value;
}

TEST(BridgePostgresEngine, SettingsAreKeywordsNotAUrl) {
    // User and password hold characters such as @, : and / that would need escaping in a URL but
    // must come through unchanged here. The last argument is read as a URL query: a%20b+c becomes
    // a b c, with both %20 and + taken as a space.
    auto s = postgresSettings("db.local", 5432, "odoo", "user@x", "p@ss:w/rd?", "?sslmode=disable&application_name=a%20b+c");
    EXPECT_EQ(keyword(s, "host"), "db.local");
    EXPECT_EQ(keyword(s, "port"), "5432");
    EXPECT_EQ(keyword(s, "dbname"), "odoo");
    EXPECT_EQ(keyword(s, "user"), "user@x");
    EXPECT_EQ(keyword(s, "password"), "p@ss:w/rd?");
    EXPECT_EQ(keyword(s, "sslmode"), "disable");
    EXPECT_EQ(keyword(s, "application_name"), "a b c");
    // Rows are parsed as UTF-8 with ISO dates whatever the server prefers.
    EXPECT_EQ(keyword(s, "client_encoding"), "UTF8");
    EXPECT_EQ(keyword(s, "options"), "-c DateStyle=ISO");

    // The leading ? is optional.
    EXPECT_EQ(keyword(postgresSettings("h", 1, "d", "u", "p", "sslmode=require"), "sslmode"), "require");
    // Options from the caller are added after the bridge's own instead of replacing them, so
    // DateStyle stays set; %3D decodes to =.
    EXPECT_EQ(keyword(postgresSettings("h", 1, "d", "u", "p", "?options=-c%20search_path%3Dpos"), "options"),
              "-c DateStyle=ISO -c search_path=pos");
    // zz is not a pair of hex digits, so the percent escape is refused rather than passed on.
    EXPECT_THROW(postgresSettings("h", 1, "d", "u", "p", "?sslmode=%zz"), std::runtime_error);
}

TEST(BridgePostgresEngine, ArgumentTexts) {
    // A null argument has no text at all, which keeps it apart from an empty string.
    EXPECT_FALSE(postgresArgumentText(nullptr).has_value());
    EXPECT_EQ(postgresArgumentText(true), "true");
    EXPECT_EQ(postgresArgumentText(std::int64_t{41}), "41");
    // An int4 parameter refuses "12.0".
    EXPECT_EQ(postgresArgumentText(12.0), "12");
    EXPECT_EQ(postgresArgumentText(0.5), "0.5");
    // Large whole doubles are written out in digits too, with no exponent: a 1 and 21 zeros.
    EXPECT_EQ(postgresArgumentText(1e21), "1000000000000000000000");
    EXPECT_EQ(postgresArgumentText(std::string("2024-01-31T10:15:00.000")), "2024-01-31T10:15:00.000");
}

TEST(BridgePostgresEngine, OnlyBoolIsNotText) {
    for (unsigned oid : {16u, 20u, 21u, 23u, 25u, 700u, 701u, 1043u, 1082u, 1114u, 1184u, 1700u, 2950u}) {
        const auto name = postgresBuiltinTypeName(oid);
        SCOPED_TRACE(name);
        ASSERT_FALSE(name.empty());
        // Integers and floats stay text here, unlike the INT of the other two engines: oid 23 is
        // INT4 and gives Text, and of these oids 16 alone gives Bool.
        EXPECT_EQ(columnKindFor(name), oid == 16 ? ColumnKind::Bool : ColumnKind::Text);
    }
    EXPECT_EQ(postgresBuiltinTypeName(23), "INT4");
    EXPECT_EQ(postgresBuiltinTypeName(1184), "TIMESTAMPTZ");
}

}  // namespace
}  // namespace bridge::database
