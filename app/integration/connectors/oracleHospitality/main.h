#pragma once

// The Oracle Hospitality connector: a token by the password grant, then the
// hotel's receivable invoices of the configured date range, queued.

#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>

namespace tuvek::oracle {

// One run: the token request, then the data request with its token; every
// invoice read and converted before any is queued.
QCoro::Task<std::size_t> run(RunContext ctx);

}  // namespace tuvek::oracle
