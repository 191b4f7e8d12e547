/*
 * Checks the way from a Tally reply's XML to JSON in two steps. parkerFromXml() turns a document
 * into JSON in which text and child elements become values and attributes vanish; a table of cases
 * compares its output as text, and further tests feed it bytes, references and nesting that it has
 * to refuse with TallyReplyError. TallyReply::parse() then finds the messages within the envelope
 * and gives them as a list, whatever their number; the last tests cover that list and the
 * structures it rejects.
 */
#include "integration/connectors/tally/parker.h"
#include "integration/connectors/tally/tallyReply.h"

#include <gtest/gtest.h>

namespace tuvek::tally {
namespace {

struct ParkerCase {
    // Becomes the end of the test's name, so it has to be unique in the table and made of letters
    // and digits, as GoogleTest demands.
    const char* name;
    std::string xml;
    // Compared with dump() character by character, so the order of the keys counts and no blanks
    // may stand between the tokens.
    const char* json;
};

class ParkerConversion : public ::testing::TestWithParam<ParkerCase> {};

TEST_P(ParkerConversion, GivesTheStructure) {
    EXPECT_EQ(parkerFromXml(GetParam().xml).dump(), GetParam().json);
}

// Keys keep the order of the document: leavesStayText expects N, F, D, E, where a sorted map would
// give D, E, F, N. A repeated name gathers its values at its first place, nulls included: in
// manySiblings K10 comes empty and later as x, which gives a list of null and x.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParkerConversion,
    ::testing::Values(
        ParkerCase{"leavesStayText", "<A><N>1</N><F>No</F><D>20240301</D><E>-1180.00</E></A>",
                   R"({"A":{"N":"1","F":"No","D":"20240301","E":"-1180.00"}})"},
        ParkerCase{"repeatIsListSingleIsValue", "<A><L><X>1</X></L><L><X>2</X></L><M>m</M></A>",
                   R"({"A":{"L":[{"X":"1"},{"X":"2"}],"M":"m"}})"},
        ParkerCase{"repeatKeepsFirstPosition", "<A><B>1</B><C>2</C><B>3</B></A>", R"({"A":{"B":["1","3"],"C":"2"}})"},
        ParkerCase{"emptyAndBlankAreNull", "<A><E/><B>   \n  </B><C x='1'> </C></A>",
                   R"({"A":{"E":null,"B":null,"C":null}})"},
        ParkerCase{"attributesCommentsPisDropped",
                   "<?xml version='1.0'?>\n<!-- c --><A k='v'><?pi x?><B q='1'>t</B><!-- c --></A>", R"({"A":{"B":"t"}})"},
        ParkerCase{"referencesResolved", "<A><B>&amp;&lt;&#4; Not Applicable&#x41;</B></A>",
                   "{\"A\":{\"B\":\"&<\\u0004 Not ApplicableA\"}}"},
        ParkerCase{"cdataIsText", "<A><B><![CDATA[<x> & y]]></B></A>", R"({"A":{"B":"<x> & y"}})"},
        ParkerCase{"innerBlanksKept", "<A><B> x  y </B></A>", R"({"A":{"B":" x  y "}})"},
        ParkerCase{"firstContentTextWins", "<A><B>t<C>1</C></B></A>", R"({"A":{"B":"t"}})"},
        ParkerCase{"dottedNamesAreKeys", "<A><LEDGERENTRIES.LIST><AMOUNT>1</AMOUNT></LEDGERENTRIES.LIST><UDF:X>u</UDF:X></A>",
                   R"({"A":{"LEDGERENTRIES.LIST":{"AMOUNT":"1"},"UDF:X":"u"}})"},
        ParkerCase{"manySiblings",
                   "<A><K1>1</K1><K2/><K3/><K4/><K5/><K6/><K7/><K8/><K9/><K10/><K1>2</K1><K10>x</K10><K11/></A>",
                   R"({"A":{"K1":["1","2"],"K2":null,"K3":null,"K4":null,"K5":null,"K6":null,"K7":null,"K8":null,"K9":null,"K10":[null,"x"],"K11":null}})"},
        // The map's storage grows after the look-up index was built.
        ParkerCase{"manySiblingsPastAGrowth",
                   "<A><K1/><K2/><K3/><K4/><K5/><K6/><K7/><K8/><K9/><K10/><K11/><K12/><K13/><K14/><K15/><K16/>"
                   "<K17/><K18/><K1>a</K1><K2>b</K2><K18>c</K18></A>",
                   R"({"A":{"K1":[null,"a"],"K2":[null,"b"],"K3":null,"K4":null,"K5":null,"K6":null,"K7":null,"K8":null,)"
                   R"("K9":null,"K10":null,"K11":null,"K12":null,"K13":null,"K14":null,"K15":null,"K16":null,"K17":null,)"
                   R"("K18":[null,"c"]}})"},
        ParkerCase{"rootOnly", "  <R/>  ", R"({"R":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParkerConversion, RejectsWhatIsNotUtf8OrNotXml) {
    const struct {
        std::string xml;
        // A part of the error's text, enough to tell what refused the input: the UTF-8 check, the
        // parser, a character reference or the count of roots.
        const char* message;
    } cases[] = {
        {std::string("<A>caf\xC3</A>"), "not valid UTF-8"},
        {std::string("<A>\xC0\xAF</A>"), "not valid UTF-8"},       // overlong
        {std::string("<A>\xED\xA0\x80</A>"), "not valid UTF-8"},   // surrogate
        {std::string("<A>\xF4\x90\x80\x80</A>"), "not valid UTF-8"},  // past U+10FFFF
        {"<A><B>&#x110000;</B></A>", "no Unicode character"},  // references decode after the check above
        {"<A><B>x&#xD800;</B></A>", "no Unicode character"},
        {"<A><B></A>", "not well-formed"},
        {"", "not well-formed"},
        {"<A/><B/>", "root elements"},
        {"text", "not well-formed"},
    };
    for (const auto& c : cases) {
        try {
            parkerFromXml(c.xml);
            // Reached when nothing was thrown. It records the failure and lets the loop go on,
            // while an exception of another type leaves the loop and fails the test.
            ADD_FAILURE() << "accepted " << c.xml;
        } catch (const TallyReplyError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(parkerFromXml("<A>caf\xC3\xA9 \xF0\x9F\x98\x80</A>").dump(), "{\"A\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}");
    // The highest code point still passes: U+10FFFF becomes F4 8F BF BF, while the next number,
    // 0x110000, is refused above.
    EXPECT_EQ(parkerFromXml("<A>&#x10FFFF;&#xE9;</A>").dump(), "{\"A\":\"\xF4\x8F\xBF\xBF\xC3\xA9\"}");
}

TEST(ParkerConversion, ExpandsNoDeclaredEntity) {
    const std::string xml =
        "<!DOCTYPE A [<!ENTITY e \"boom\"><!ENTITY x SYSTEM \"file:///etc/passwd\">]><A><B>&e;</B><C>&x;</C></A>";
    // A reference to an entity that the document declares itself stays as the characters written,
    // so neither the inner text nor the file named by the other one gets into the result.
    const Json json = parkerFromXml(xml);
    EXPECT_EQ(json["A"]["B"], "&e;");
    EXPECT_EQ(json["A"]["C"], "&x;");
}

// The tags are balanced, so the depth alone is what is refused; a recursive walk without a limit
// could exhaust the stack here rather than throw.
TEST(ParkerConversion, DeepNestingFailsInsteadOfOverflowing) {
    std::string xml;
    for (int i = 0; i < 100000; ++i) xml += "<a>";
    for (int i = 0; i < 100000; ++i) xml += "</a>";
    EXPECT_THROW(parkerFromXml(xml), TallyReplyError);
}

std::string envelope(const std::string& data) { return "<ENVELOPE><HEADER/><BODY>" + data + "</BODY></ENVELOPE>"; }

TEST(TallyReplyStructure, MessagesAsAList) {
    const std::string two = envelope(
        "<DATA><TALLYMESSAGE xmlns:UDF='TallyUDF'><VOUCHER><V>1</V></VOUCHER></TALLYMESSAGE>\n"
        "  <TALLYMESSAGE><VOUCHER><V>2</V></VOUCHER></TALLYMESSAGE></DATA>");
    // The attribute of the first message and the line break between the two leave no trace in the
    // list.
    EXPECT_EQ(TallyReply::parse(two).messagesJson().dump(), R"([{"VOUCHER":{"V":"1"}},{"VOUCHER":{"V":"2"}}])");
    // One message is a list of one; a window without vouchers is an empty list.
    EXPECT_EQ(TallyReply::parse(envelope("<DATA><TALLYMESSAGE><VOUCHER/></TALLYMESSAGE></DATA>")).messagesJson().dump(),
              R"([{"VOUCHER":null}])");
    EXPECT_EQ(TallyReply::parse(envelope("<DATA/>")).size(), 0u);
    EXPECT_EQ(TallyReply::parse(envelope("<DATA>  </DATA>")).size(), 0u);
    // An element of another name within DATA is no error and does not count as a message.
    EXPECT_EQ(TallyReply::parse(envelope("<DATA><COLLECTION/></DATA>")).size(), 0u);
    EXPECT_EQ(tallyMessages(two).size(), 2u);
}

TEST(TallyReplyStructure, BrokenStructureFails) {
    // From the outside in: a wrong root, text for an envelope, no BODY, a BODY without DATA, text
    // as DATA, two DATA, and a message that is text or empty beside a good one. The last two show
    // that one bad message refuses the whole reply.
    const std::string cases[] = {
        "<RESPONSE>Unknown Request</RESPONSE>",
        "<ENVELOPE>text</ENVELOPE>",
        "<ENVELOPE><HEADER/></ENVELOPE>",
        "<ENVELOPE><BODY/></ENVELOPE>",
        envelope(""),
        envelope("<DATA>x</DATA>"),
        envelope("<DATA/><DATA/>"),
        envelope("<DATA><TALLYMESSAGE>t</TALLYMESSAGE><TALLYMESSAGE><V/></TALLYMESSAGE></DATA>"),
        envelope("<DATA><TALLYMESSAGE><V/></TALLYMESSAGE><TALLYMESSAGE/></DATA>"),
    };
    for (const std::string& xml : cases) EXPECT_THROW(TallyReply::parse(xml), TallyReplyError) << xml;
}

}  // namespace
}  // namespace tuvek::tally
