#pragma once

// The Odoo 13 connector: the point-of-sale orders of the window, read from
// Odoo's PostgreSQL database through the database bridge, queued.

#include "integration/engine/runContext.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <memory>

namespace tuvek::odoo {

// One run: connect, the orders of the window, then the lines of every order at
// once; each order is queued as its lines arrive.
QCoro::Task<std::size_t> run(RunContext ctx);

// The settings page's connection test: whether the bridge accepts a connect
// with `config`'s database settings. False for missing settings, a refusal or
// no answer; never throws.
QCoro::Task<bool> createConnection(ServicesPtr services, std::shared_ptr<ThirdPartyConfig> config);

}  // namespace tuvek::odoo
