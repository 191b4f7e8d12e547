/*
 * Assembles the Tally export request by placing two dates between three fixed pieces of XML.
 */
#include "integration/connectors/tally/exportRequest.h"

namespace tuvek::tally {

namespace {

// The request around its two dates, byte for byte as Tally is sent it.
constexpr std::string_view kHead = R"(<ENVELOPE>
    <HEADER>
        <VERSION>1</VERSION>
        <TALLYREQUEST>EXPORT</TALLYREQUEST>
        <TYPE>DATA</TYPE>
        <ID>Voucher Register</ID>
    </HEADER>
    <BODY>
        <DESC>
            <STATICVARIABLES>
                <SVFROMDATE Type='DATE'>)";
// Line breaks and blanks inside the raw strings are part of the request, so reindenting them
// changes what is sent.
constexpr std::string_view kBetween = R"(</SVFROMDATE>
                <SVTODATE Type='DATE'>)";
constexpr std::string_view kTail = R"(</SVTODATE>
                <SVEXPORTFORMAT>$$SysName: XML</SVEXPORTFORMAT>
                <VOUCHERTYPENAME>Sales</VOUCHERTYPENAME>
            </STATICVARIABLES>
        </DESC>
    </BODY>
</ENVELOPE>
)";

}  // namespace

// Nothing is escaped: a "<" or "&" in either date would break the XML. Swapped arguments would go
// unnoticed.
std::string exportRequestText(std::string_view from, std::string_view to) {
    std::string text;
    text.reserve(kHead.size() + from.size() + kBetween.size() + to.size() + kTail.size());
    text.append(kHead).append(from).append(kBetween).append(to).append(kTail);
    return text;
}

}  // namespace tuvek::tally
