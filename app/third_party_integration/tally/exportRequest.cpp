/*
 * Builds the XML envelope that asks Tally for the Voucher Register of a period, with the voucher
 * type name set to Sales and XML as the export format. Only the two dates vary. They are copied in
 * unchecked and unescaped, so the caller must pass text that can stand inside an XML element.
 */
#include "third_party_integration/tally/exportRequest.h"

namespace tuvek::tally {

std::string exportRequestText(std::string_view from, std::string_view to) {
    std::string text;
    text += "<ENVELOPE>\n";
    text += "    <HEADER>\n";
    text += "        <VERSION>1</VERSION>\n";
    text += "        <TALLYREQUEST>EXPORT</TALLYREQUEST>\n";
    text += "        <TYPE>DATA</TYPE>\n";
    text += "        <ID>Voucher Register</ID>\n";
    text += "    </HEADER>\n";
    text += "    <BODY>\n";
    text += "        <DESC>\n";
    text += "            <STATICVARIABLES>\n";
    text += "                <SVFROMDATE Type='DATE'>";
    text += from;
    text += "</SVFROMDATE>\n";
    text += "                <SVTODATE Type='DATE'>";
    text += to;
    text += "</SVTODATE>\n";
    text += "                <SVEXPORTFORMAT>$$SysName: XML</SVEXPORTFORMAT>\n";
    text += "                <VOUCHERTYPENAME>Sales</VOUCHERTYPENAME>\n";
    text += "            </STATICVARIABLES>\n";
    text += "        </DESC>\n";
    text += "    </BODY>\n";
    text += "</ENVELOPE>\n";
    return text;
}

}  // namespace tuvek::tally
