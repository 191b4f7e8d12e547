#pragma once

// The Foodics connector: every page of the orders of each business date not
// yet read whole, queued.

#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>

namespace tuvek::foodics {

// One run: for each of its business dates (businessDates), in order, fetches
// page 1 and each page after it while the page before says a later one
// follows ("last_page"), reads and converts every order of the date before
// queueing any, and leaves the page cursor at 1. A date not read whole ends
// the run; a run that met a call limit is gone on from by the next run asking
// for the same date (RunContext::readPagedWindow), and the first date not
// read whole is kept (RunContext::keepDayProgress).
QCoro::Task<std::size_t> run(RunContext ctx);

}  // namespace tuvek::foodics
