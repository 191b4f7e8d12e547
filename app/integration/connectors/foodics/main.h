#pragma once

// The Foodics connector: every page of one business date's orders, queued.

#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>

namespace tuvek::foodics {

// One run: fetches page 1 and each page after it while the page before says a
// later one follows ("last_page"), reads and converts every order before
// queueing any, and leaves the page cursor at 1. A run that met a call limit
// is gone on from by the next run of the same business date
// (RunContext::readPagedWindow).
QCoro::Task<std::size_t> run(RunContext ctx);

}  // namespace tuvek::foodics
