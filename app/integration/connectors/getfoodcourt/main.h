#pragma once

// The GetFoodCourt connector: every page of the completed orders of the
// window, queued.

#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>

namespace tuvek::getfoodcourt {

// One run: fetches page 1 and each page after it while the page count a reply
// gives lies beyond that page, reads and converts every order before queueing
// any, and leaves the page cursor at 1. A run that met a call limit is gone on
// from by the next run whose window begins where its began
// (RunContext::readPagedWindow).
QCoro::Task<std::size_t> run(RunContext ctx);

}  // namespace tuvek::getfoodcourt
