#pragma once

// The Loyverse connector: the receipts of the window, queued.

#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>

namespace tuvek::loyverse {

// One run: one request for the window, every receipt read and converted
// before any is queued.
QCoro::Task<std::size_t> run(RunContext ctx);

}  // namespace tuvek::loyverse
