/*
 * Pins the request text that asks a Tally server for its sales vouchers, with the window's two
 * times placed in it as the caller gives them.
 */
#include "integration/connectors/tally/exportRequest.h"

#include <gtest/gtest.h>

namespace tuvek::tally {
namespace {

TEST(TallyExportRequest, EighteenLinesWithTheWindowUnescaped) {
    // The comparison is exact, so the indentation, the order of the elements and the newline after
    // the closing tag count too.
    const std::string expected =
        "<ENVELOPE>\n"
        "    <HEADER>\n"
        "        <VERSION>1</VERSION>\n"
        "        <TALLYREQUEST>EXPORT</TALLYREQUEST>\n"
        "        <TYPE>DATA</TYPE>\n"
        "        <ID>Voucher Register</ID>\n"
        "    </HEADER>\n"
        "    <BODY>\n"
        "        <DESC>\n"
        "            <STATICVARIABLES>\n"
        "                <SVFROMDATE Type='DATE'>2024-03-01T09:15:00.000</SVFROMDATE>\n"
        "                <SVTODATE Type='DATE'>2024-03-01T09:20:00.000</SVTODATE>\n"
        "                <SVEXPORTFORMAT>$$SysName: XML</SVEXPORTFORMAT>\n"
        "                <VOUCHERTYPENAME>Sales</VOUCHERTYPENAME>\n"
        "            </STATICVARIABLES>\n"
        "        </DESC>\n"
        "    </BODY>\n"
        "</ENVELOPE>\n";
    // Both times are passed as finished text, milliseconds included; the builder neither formats
    // nor checks them.
    EXPECT_EQ(exportRequestText("2024-03-01T09:15:00.000", "2024-03-01T09:20:00.000"), expected);
    // The window goes in as it is.
    EXPECT_NE(exportRequestText("a&b", "<c>").find("<SVFROMDATE Type='DATE'>a&b</SVFROMDATE>\n"
                                                  "                <SVTODATE Type='DATE'><c></SVTODATE>\n"),
              std::string::npos);
}

}  // namespace
}  // namespace tuvek::tally
