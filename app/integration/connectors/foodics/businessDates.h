#pragma once

// The business dates one Foodics run reads: from the first not yet read whole
// (kept by the run before, RunContext::keepDayProgress) up to the date its
// rule asks, so dates that passed while the app was closed are read too.

#include "integration/engine/runContext.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tuvek::foodics {

// Dates one run reads at the most: a long closure is read in steps.
inline constexpr std::size_t kMostDatesPerRun = 7;
// Dates before the rule's that reading goes back at the most; older ones are
// named in a failed-fetch entry, for the custom date to read.
inline constexpr int kMostDatesBack = 62;

struct BusinessDates {
    std::vector<std::string> read;  // "yyyy-MM-dd", in order
    // The dates the run's progress is kept over (DayReach): `read`, and after
    // it the first date left to a later run when there is one.
    std::vector<std::string> reach;
    std::size_t firstOpen = 0;  // in `reach`: the rule's date, or the date left to a later run
    bool keep = true;           // false for a fixed custom date: no progress is kept
    // The dates too old to be read ("first", "last"), when any.
    std::optional<std::pair<std::string, std::string>> tooOld;
};

// customDate's date alone, else the dates from the kept resume day (without
// one, the date the last success asked or the rule's date) up to the rule's
// date (businessDate), at most kMostDatesPerRun of them.
BusinessDates businessDates(const RunContext& ctx);

}  // namespace tuvek::foodics
