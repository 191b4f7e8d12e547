#pragma once

// The Foodics connector: every page of the orders of each business date not
// yet read whole, queued.

#include "integration/engine/readingPlan.h"
#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>

namespace tuvek::foodics {

// One run: the business dates of the reading plan (readBusinessDates,
// readDates.h): the custom date alone, else from the first date not read
// whole up to the one its rule asks (businessDate); for each, page 1 and
// each page after it while the page before says a later one follows
// ("last_page"), every order of the date read and converted before any is
// queued. The page cursor is left at 1.
QCoro::Task<std::size_t> run(RunContext ctx);

// The business dates one run reads: customDate's date alone, else from the
// kept first date not read whole (without one, the date before the one the
// last success asked, else the rule's date) up to the rule's date
// (businessDate), within the reading plan's bounds.
plan::Days datesToRead(const RunContext& ctx);

}  // namespace tuvek::foodics
