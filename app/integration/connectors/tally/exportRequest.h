#pragma once

// The XML export request both Tally servers answer: the report "Voucher
// Register" of the voucher type "Sales" between two dates, in the server's XML
// format.

#include <string>
#include <string_view>

namespace tuvek::tally {

// Eighteen lines, four blanks per level, each ended by "\n"; `from` and `to`
// go in as they are (the connector makes them, from the schedule's times).
std::string exportRequestText(std::string_view from, std::string_view to);

}  // namespace tuvek::tally
