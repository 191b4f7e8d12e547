// Row objects: key order, repeated names, kinds by type name and NULLs.
#include "rowWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace bridge {
namespace {

using database::Cell;
using database::Column;

// Sends one value through a complete writer with a single column "v" and a single row, so the
// answer has the fixed frame [{"v":...}] and a test varies just the part after the colon. A
// ReadError raised on the way is left to reach the caller.
std::string oneCell(const std::string& typeName, const Cell& cell) {
    RowWriter writer({Column{"v", typeName}});
    const Cell cells[] = {cell};
    writer.add(cells);
    return writer.take();
}

TEST(BridgeRowWriter, ValueKindFollowsTheTypeName) {
    const struct {
        const char* typeName;
        Cell cell;
        const char* json;
    } cases[] = {
        {"INT", Cell::ofInt(5), "5"},
        {"TINYINT", Cell::ofText("42"), "42"},
        {"MEDIUMINT", Cell::ofInt(-8388608), "-8388608"},
        {"BIGINT", Cell::ofInt(std::int64_t{1} << 40), "1099511627776"},
        {"DOUBLE", Cell::ofDouble(12.0), "12"},
        {"DOUBLE", Cell::ofText("2.5"), "2.5"},
        {"BOOL", Cell::ofBool(true), "true"},
        {"BOOL", Cell::ofText("f"), "false"},
        // Every other name is text, numbers of other types included.
        {"INT4", Cell::ofText("42"), "\"42\""},
        {"NUMERIC", Cell::ofText("112.50"), "\"112.50\""},
        {"FLOAT", Cell::ofDouble(1e21), "\"1e+21\""},
        {"BIT", Cell::ofBool(true), "\"true\""},
        {"UNSIGNED BIGINT", Cell::ofUInt(std::numeric_limits<std::uint64_t>::max()), "\"18446744073709551615\""},
        {"int", Cell::ofInt(5), "\"5\""},  // names match exactly
        // NULL is the kind's zero.
        {"INT", Cell::null(), "0"},
        {"BIGINT", Cell::null(), "0"},
        {"DOUBLE", Cell::null(), "0"},
        {"BOOL", Cell::null(), "false"},
        {"VARCHAR", Cell::null(), "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typeName) + " " + c.json);
        EXPECT_EQ(oneCell(c.typeName, c.cell), std::string("[{\"v\":") + c.json + "}]");
    }
}

// 1 << 31 is 2147483648, one more than a signed 32-bit INT holds, and the largest unsigned 64-bit
// number is beyond a signed BIGINT. "1,5" is refused rather than read as 1, and "yes" is no BOOL
// although "f" is.
TEST(BridgeRowWriter, ValuesThatDoNotFitTheirKindAreReadErrors) {
    const struct {
        const char* typeName;
        Cell cell;
    } cases[] = {
        {"INT", Cell::ofText("abc")},
        {"INT", Cell::ofInt(std::int64_t{1} << 31)},
        {"BIGINT", Cell::ofUInt(std::numeric_limits<std::uint64_t>::max())},
        {"DOUBLE", Cell::ofText("1,5")},
        {"BOOL", Cell::ofText("yes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeName);
        EXPECT_THROW(oneCell(c.typeName, c.cell), ReadError);
    }
}

TEST(BridgeRowWriter, KeysInByteOrderAndTheLaterOfTwoNamesWins) {
    // Column b stands first and last, so the first row offers 1 and 5 for it and keeps 5. Cells
    // arrive in column order and leave in the order of the key bytes: B is 0x42, a 0x61, b 0x62,
    // and the accented letter starts with 0xC3.
    RowWriter writer({{"b", "INT"}, {"B", "INT"}, {"\xC3\xA9", "INT"}, {"a", "INT"}, {"b", "INT"}});
    const Cell first[] = {Cell::ofInt(1), Cell::ofInt(2), Cell::ofInt(3), Cell::ofInt(4), Cell::ofInt(5)};
    const Cell second[] = {Cell::ofInt(6), Cell::ofInt(7), Cell::ofInt(8), Cell::ofInt(9), Cell::ofInt(10)};
    writer.add(first);
    writer.add(second);
    EXPECT_EQ(writer.take(),
              "[{\"B\":2,\"a\":4,\"b\":5,\"\xC3\xA9\":3},{\"B\":7,\"a\":9,\"b\":10,\"\xC3\xA9\":8}]");
}

TEST(BridgeRowWriter, NoRowsIsNull) {
    // Without a call to add there is no array at all: the answer is null and not [].
    RowWriter writer({Column{"a", "INT"}});
    EXPECT_EQ(writer.take(), "null");
}

TEST(BridgeRowWriter, ResultWithoutColumnsGivesEmptyObjects) {
    RowWriter writer(std::vector<Column>{});
    // A row without cells still counts as a row, which separates this answer from the null above.
    writer.add({});
    EXPECT_EQ(writer.take(), "[{}]");
}

}  // namespace
}  // namespace bridge
