/*
 * Checks the JSON parser for outside text with generated inputs, mostly around its nesting limit.
 * tryParseOutsideJson answers a refusal with an empty optional, while parseOutsideJson throws,
 * with one error type for depth and another for bad text. The last test sends a reply that is too
 * deep through the log redaction, which has to cope without a parsed tree.
 */
#include "text/outsideJson.h"
#include "text/redaction.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvek::testing {
namespace {

std::string arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The closing "{}" is itself a level, so the loop opens levels - 1 objects around it: objects(3)
// gives {"a":{"a":{}}}. Needs at least one level, since the count of closing braces would
// otherwise go negative.
std::string objects(int levels) {
    std::string out;
    for (int i = 1; i < levels; ++i) out += R"({"a":)";
    out += "{}";
    return out + std::string(levels - 1, '}');
}

// One level deep whatever n is, so it separates length from depth: flatList(3) gives [1,1,1].
std::string flatList(int n) {
    std::string out = "[";
    for (int i = 1; i < n; ++i) out += "1,";
    return out + "1]";
}

TEST(OutsideJson, NestingIsLimitedWhileParsing) {
    const struct Case {
        const char* name;
        std::string text;
        bool taken;
    } cases[] = {
        {"arrays at the limit", arrays(kMaxJsonDepth), true},
        {"arrays one past it", arrays(kMaxJsonDepth + 1), false},
        {"objects at the limit", objects(kMaxJsonDepth), true},
        {"objects one past it", objects(kMaxJsonDepth + 1), false},
        {"mixed one past it", "{\"a\":" + arrays(kMaxJsonDepth) + "}", false},
        {"100000 arrays", arrays(100000), false},
        {"100000 objects", objects(100000), false},
        {"flat and long", flatList(100000), true},
        {"brackets in a string count for nothing", "{\"a\":\"" + std::string(1000, '[') + "\"}", true},
        {"nor after an escaped quote", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
        {"an escaped backslash ends its string", "[\"\\\\\"," + arrays(kMaxJsonDepth) + "]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tryParseOutsideJson(c.text).has_value(), c.taken);
        if (c.taken) {
            // The limit must not change the result, so accepted text is compared with what the
            // library parser makes of it.
            EXPECT_EQ(parseOutsideJson(c.text), nlohmann::ordered_json::parse(c.text));
        } else {
            try {
                parseOutsideJson(c.text);
                ADD_FAILURE() << "parsed";
            } catch (const JsonTooDeepError& e) {
                EXPECT_STREQ(e.what(), "JSON is nested more than 256 levels deep.");
            }
        }
    }
    // Bad text throws the parser's own error.
    EXPECT_THROW(parseOutsideJson("{"), nlohmann::ordered_json::parse_error);
    // Bad text before deep nesting is refused for the bad text.
    for (const std::string& bad : {"[1,]" + arrays(kMaxJsonDepth + 1), std::string(300, ']') + arrays(100)})
        EXPECT_THROW(parseOutsideJson(bad), nlohmann::ordered_json::parse_error) << bad.substr(0, 8);
    EXPECT_FALSE(tryParseOutsideJson("{").has_value());
    // Key order is kept.
    EXPECT_EQ(parseOutsideJson(R"({"b":1,"a":2})").dump(), R"({"b":1,"a":2})");
}

TEST(OutsideJson, ALoggedReplyTooDeepToParseIsKeptAsText) {
    const std::string deep = "{\"password\":\"p\",\"x\":" + arrays(100000) + "}";
    const QString logged = redactedBody(QByteArray::fromStdString(deep), "application/json");
    EXPECT_FALSE(logged.contains(QStringLiteral("\"p\""))) << logged.left(80).toStdString();  // still redacted as text
    // The middle of the long run is 1000 opening brackets followed by 1000 closing ones, so
    // finding them shows the nested value was kept.
    EXPECT_TRUE(logged.contains(QString::fromStdString(arrays(1000))));
}

}  // namespace
}  // namespace tuvek::testing
