#pragma once

// The Loyverse connector: the receipts of the window, queued.

#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>

namespace tuvek::loyverse {

// One run: the receipts of the window, page by page while a reply gives a
// cursor, every receipt read and converted before any is queued. A run that
// met a call limit is gone on from, at the cursor it had, by the next run whose
// window begins where its began (RunContext::readPagedWindow).
QCoro::Task<std::size_t> run(RunContext ctx);

}  // namespace tuvek::loyverse
