#pragma once

// The ePOS v4 connector: the transactions of the window, queued.

#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>

namespace tuvek::epos {

// One run: one request for the window; every transaction read and converted
// before any is queued.
QCoro::Task<std::size_t> run(RunContext ctx);

}  // namespace tuvek::epos
