#pragma once

// The Supaware connector: the sales receipts of the window, read from the
// configured SQL Server table through the database bridge, queued.

#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <memory>

namespace tuvek::supaware {

// One run: check the table name, connect, the receipts of the window, then the
// lines of every receipt at once; each receipt is queued as its lines arrive.
QCoro::Task<std::size_t> run(RunContext ctx);

// The settings page's connection test: whether the bridge accepts a connect
// with `config`'s database settings. False for missing settings, a refusal or
// no answer; never throws.
QCoro::Task<bool> createSqlConnection(ServicesPtr services, std::shared_ptr<ThirdPartyConfig> config);

}  // namespace tuvek::supaware
