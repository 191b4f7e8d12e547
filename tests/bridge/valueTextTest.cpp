// Number, time and JSON string forms written into answers.
#include "database/valueText.h"
#include "jsonText.h"

#include <gtest/gtest.h>

#include <limits>

namespace bridge::database {
namespace {

TEST(BridgeValueText, ShortestDoubleHasNoFractionOnWholeValues) {
    // Of these values, 1e21 and above and 1e-7 and below take an exponent, while 1e20 is written
    // out in full. The digits are the fewest that read back as the same double: 0.1 + 0.2 needs
    // seventeen of them.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12.0, "12"},
        {2.5, "2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-7.0, "-7"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {123456789.125, "123456789.125"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shortestDouble(c.value), c.text);
    }
    // A float needs a search of its own: 0.1f widened to double would come out as
    // 0.10000000149011612.
    EXPECT_EQ(shortestFloat(0.1f), "0.1");
    EXPECT_EQ(shortestFloat(1.5f), "1.5");
}

TEST(BridgeValueText, PlainDecimalNeverUsesAnExponent) {
    // 1e21 and 1e-7 are values for which shortestDouble uses an exponent; here they are spelled
    // out.
    EXPECT_EQ(plainDecimal(12.0), "12");
    EXPECT_EQ(plainDecimal(0.5), "0.5");
    EXPECT_EQ(plainDecimal(1e21), "1000000000000000000000");
    EXPECT_EQ(plainDecimal(1e-7), "0.0000001");
}

TEST(BridgeValueText, PostgresTimesBecomeRfc3339) {
    // A missing offset and +00 both end in Z, and a missing time is midnight. In the 1890 case
    // taking 53:28 from midnight gives 23:06:32 on the day before, which also changes the year.
    // February 30 and a year of five digits give no value rather than a nearby date.
    const struct {
        const char* pg;
        const char* rfc;  // nullptr: left as the server wrote it
    } cases[] = {
        {"2024-01-31 10:15:00", "2024-01-31T10:15:00Z"},
        {"2024-01-31 10:15:00.120", "2024-01-31T10:15:00.12Z"},
        {"2024-01-31 10:15:00.000001", "2024-01-31T10:15:00.000001Z"},
        {"2024-01-31", "2024-01-31T00:00:00Z"},
        {"2024-01-31 10:15:00+00", "2024-01-31T10:15:00Z"},
        {"2024-01-31 11:15:00+01", "2024-01-31T11:15:00+01:00"},
        {"2024-01-31 15:45:00.5+05:30", "2024-01-31T15:45:00.5+05:30"},
        {"2024-01-31 07:15:00-03", "2024-01-31T07:15:00-03:00"},
        // An offset with seconds has no RFC 3339 form: the instant in UTC instead.
        {"1890-01-01 00:00:00+00:53:28", "1889-12-31T23:06:32Z"},
        {"infinity", nullptr},
        {"0044-03-15 BC", nullptr},
        {"10000-01-01 00:00:00", nullptr},
        {"2024-02-30", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pg);
        auto text = postgresTimeText(c.pg);
        if (c.rfc) {
            // ASSERT leaves the test here, since reading an empty optional on the next line would
            // be undefined.
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, c.rfc);
        } else {
            EXPECT_FALSE(text.has_value());
        }
    }
}

TEST(BridgeValueText, ClockTextDropsZeroFractionDigits) {
    // The last argument counts nanoseconds, so 500'000'000 is half a second. The sign is an
    // argument of its own, and hours may pass 23.
    EXPECT_EQ(clockText(false, 10, 15, 0, 0), "10:15:00");
    EXPECT_EQ(clockText(false, 10, 15, 0, 500'000'000), "10:15:00.5");
    EXPECT_EQ(clockText(true, 838, 59, 59, 0), "-838:59:59");
}

}  // namespace
}  // namespace bridge::database

namespace bridge {
namespace {

TEST(BridgeJsonText, EscapesAndReplacesInvalidUtf8) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Each byte that belongs to no valid sequence becomes one U+FFFD of its own: the two bytes of
    // the cut sequence give two, the three of the surrogate three. "\xFF" and "a" are separate
    // literals because the hex escape would otherwise take in the a.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\t\x01", "\"\\n\\t\\u0001\""},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {"\xFF" "a", "\"" + fffd + "a\""},
        {"\xE2\x82", "\"" + fffd + fffd + "\""},      // cut short
        {"\xC0\xAF", "\"" + fffd + fffd + "\""},      // overlong "/"
        {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},  // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::string out;
        appendJsonString(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

}  // namespace
}  // namespace bridge
