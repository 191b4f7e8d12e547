/*
 * Pins the exact text that numbers, JSON values and dates are written as, and which date texts are
 * read or refused. The number and date tables go row by row through a writer, and what it writes
 * is read back to show that nothing was lost. JSON output is held against a literal text and
 * against the library's own dump. The tests share no state and can run in any order, but the local
 * dates come out as expected only where local time is UTC+1.
 */
#include "text/isoTime.h"
#include "text/jsonText.h"
#include "text/numberText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace tuvek {
namespace {

// The rows sit on both sides of each change of form. Plain digits run from 1e-6 up to just below
// 1e21, and a whole number there gets ".0", so 100 gives "100.0". Outside that range an exponent
// is used and no ".0" is added: 1e21 gives "1e+21" and 1e-7 gives "1e-7".
TEST(NumberText, ShortestRoundTripWithFraction) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {100, "100.0"},
        {0, "0.0"},
        {-0.0, "-0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {33.33 * 100 / 112.5, "29.626666666666665"},
        {12345678.9, "12345678.9"},
        {1e15, "1000000000000000.0"},
        {1e20, "100000000000000000000.0"},
        {9.999999999999999e20, "999999999999999900000.0"},
        {1e21, "1e+21"},
        {1.5e21, "1.5e+21"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.000123, "0.000123"},
        {1e-5, "0.00001"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {-1.2345e-7, "-1.2345e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(doubleText(c.value), c.text);
        // NaN equals nothing, itself included, so reading it back could not pass; the infinities
        // are left to the text check too. Since -0.0 == 0.0, the sign of zero is proved by the
        // text comparison above and not by the read-back.
        if (std::isfinite(c.value)) {
            const std::string text = doubleText(c.value);
            double back = 0;
            std::from_chars(text.data(), text.data() + text.size(), back);
            EXPECT_EQ(back, c.value) << c.text << " reads back";
        }
    }
}

// The keys must come out as they went in, "z" before "a", which is why the ordered type is used.
// 12 and 12.0 must stay apart, and 18446744073709551615 is the largest unsigned 64-bit value, so a
// signed path would spoil it.
TEST(JsonText, CompactWithTheAppsRealForm) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(
        R"({"z":1e15,"a":1e-5,"int":12,"real":12.0,"neg":-3,"big":18446744073709551615,)"
        R"("text":"é \"q\"\n","list":[true,null,[],{}]})");
    // JSON has no literal for NaN, so it is added after parsing and lands last. It is written as
    // null, unlike the "NaN" that doubleText gives.
    j["nan"] = std::nan("");
    EXPECT_EQ(jsonText(j), R"({"z":1000000000000000.0,"a":0.00001,"int":12,"real":12.0,"neg":-3,)"
                           R"("big":18446744073709551615,"text":"é \"q\"\n","list":[true,null,[],{}],"nan":null})");
}

TEST(JsonText, KeysAndTextsAreEscapedAsDumpEscapesThem) {
    // Keys and texts that need escapes, one after another in one text.
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(
        R"({"a\"b":"\u0001\u001f\t\\/","":"","é€😀":{"\n":["\b\f\r",-0,1,true]},"k":{"x":{"y":[]}}})");
    // dump() can serve as the reference because the sample holds no fractions or exponents. Small
    // reals are where the two forms part: jsonText writes 1e-5 as 0.00001.
    EXPECT_EQ(jsonText(j), j.dump());
    // The default json type sorts its keys, so this runs the same content through jsonText in
    // another type and another order.
    const nlohmann::json unordered = j;
    EXPECT_EQ(jsonText(unordered), unordered.dump());
    // Both are broken UTF-8: 0xC3 opens a two-byte character that never gets its second byte, and
    // 0xFF occurs in no character. Each is tried as a value and as a key, since either must throw.
    for (const char* bad : {"\xC3", "\xFF"}) {
        EXPECT_THROW(jsonText(nlohmann::ordered_json{{"v", std::string("ok") + bad}}), nlohmann::json::type_error);
        EXPECT_THROW(jsonText(nlohmann::ordered_json{{std::string("k") + bad, 1}}), nlohmann::json::type_error);
    }
}

// Run with TZ=Etc/GMT-1: local time is UTC+1 all year.
TEST(IsoTime, ParsesTheInputGrammar) {
    // An offset is taken off to reach UTC, so 10:15 at -0230 becomes 12:45Z, while a text without
    // a zone stays local and gets no Z. Digits past the microsecond are cut, not rounded: .1234567
    // gives .123456.
    const struct {
        const char* input;
        const char* iso;  // nullptr: refused
    } cases[] = {
        {"2024-01-31T10:00:00", "2024-01-31T10:00:00.000"},
        {"2024-03-01T10:00+01:00", "2024-03-01T09:00:00.000Z"},
        {"2024-03-01T101500-0230", "2024-03-01T12:45:00.000Z"},
        {"2024-03-01 10:00:00z", "2024-03-01T10:00:00.000Z"},
        {"2024-03-01T10 Z", "2024-03-01T10:00:00.000Z"},
        {"2024-03-01T10:00:00 +05", "2024-03-01T05:00:00.000Z"},
        {"20240301", "2024-03-01T00:00:00.000"},
        {"2024-0301T1000", "2024-03-01T10:00:00.000"},
        {"2024-03-01T10:00:00,5", "2024-03-01T10:00:00.500"},
        {"2024-03-01T10:00:00.000001Z", "2024-03-01T10:00:00.000001Z"},
        {"2024-03-01T10:00:00.1234567Z", "2024-03-01T10:00:00.123456Z"},
        {"2024-02-29T23:59:59.999Z", "2024-02-29T23:59:59.999Z"},
        {"2000-02-29", "2000-02-29T00:00:00.000"},
        {"+012345-01-01T00:00:00Z", "+012345-01-01T00:00:00.000Z"},
        {"-0001-12-31T00:00:00Z", "-0001-12-31T00:00:00.000Z"},
        {"1969-12-31T23:59:59.999999Z", "1969-12-31T23:59:59.999999Z"},
        {"2024-02-30", nullptr},
        {"2023-02-29", nullptr},
        {"1900-02-29", nullptr},
        {"2024-13-01", nullptr},
        {"2024-00-10", nullptr},
        {"2024-03-00", nullptr},
        {"2024-03-01T25:00:00", nullptr},
        {"2024-03-01T24:00:00", nullptr},
        {"2024-03-01T10:60", nullptr},
        {"2024-03-01T10:00:60", nullptr},
        {"2024-03-01T10:00+01:75", nullptr},
        {"2024-03-01Z", nullptr},
        {"2024-3-1", nullptr},
        {"2024-03-01T10:00:00.", nullptr},
        {"2024-03-01T10:00:00Z ", nullptr},
        {"+275761-01-01T00:00:00Z", nullptr},
        {"+297516-03-01T10:20Z", nullptr},  // far enough that microseconds would pass the 64-bit range
        {"+299999-12-31T23:59:59.999999Z", nullptr},
        {"-299999-01-01T00:00:00Z", nullptr},
        {"+297516-03-01T10:20", nullptr},
        {"", nullptr},
        {"yesterday", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto t = parseIsoDateTime(c.input);
        if (!c.iso) {
            EXPECT_FALSE(t.has_value());
            continue;
        }
        // ASSERT leaves the whole test here, because the next line dereferences the result.
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(isoText(*t), c.iso);
        EXPECT_EQ(parseIsoDateTime(isoText(*t)), t) << "its own text parses back";
    }
    // A zone-less date is local: 10:00 here is 09:00Z.
    EXPECT_EQ(parseIsoDateTime("2024-01-31T10:00:00"), (DateTime{1'706'691'600'000'000, false}));
}

// The micros count from the epoch in UTC whatever isUtc says; the flag decides how they are shown.
// The same count therefore reads 10:00 as local time and 09:00Z after toUtc, given the UTC+1 zone
// of the test above.
TEST(IsoTime, TextFormsOfAnInstant) {
    const DateTime local{1'706'691'600'123'456, false};
    EXPECT_EQ(isoText(local), "2024-01-31T10:00:00.123456");
    EXPECT_EQ(isoText(toUtc(local)), "2024-01-31T09:00:00.123456Z");
    EXPECT_EQ(dateTimeText(local), "2024-01-31 10:00:00.123456");
    // dateTimeText keeps all six digits even when they are zero, where isoText would shorten them
    // to three.
    EXPECT_EQ(dateTimeText(DateTime{0, true}), "1970-01-01 00:00:00.000000Z");
    // One microsecond before the epoch must round down to the previous second. Division that cuts
    // toward zero would land in 1970 with a negative fraction.
    EXPECT_EQ(isoText(DateTime{-1, true}), "1969-12-31T23:59:59.999999Z");
    EXPECT_EQ(civilTime(local), (CivilTime{2024, 1, 31, 10, 0, 0, 123'456}));
    EXPECT_EQ(fromCivil(CivilTime{2024, 1, 31, 10, 0, 0, 123'456}, false), local);
    // 2024 is a leap year, yet day 30 is still refused rather than carried over into March.
    EXPECT_EQ(fromCivil(CivilTime{2024, 2, 30, 0, 0, 0, 0}, true), std::nullopt);
    // The two clock reads may lie up to five seconds apart. A zone offset wrongly added to the
    // local count would show as 3.6e9 for one hour.
    EXPECT_NEAR(static_cast<double>(nowLocal().micros), static_cast<double>(nowUtc().micros), 5e6);
    EXPECT_FALSE(nowLocal().isUtc);
}

}  // namespace
}  // namespace tuvek
