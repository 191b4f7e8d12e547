// The connection state of the process: not connected until the first connect
// succeeds, then connected to that one pool until the process ends. Connected
// exactly when Connection is set.
#pragma once

#include "database/databaseType.h"
#include "database/pool.h"

#include <memory>
#include <mutex>

namespace bridge {

struct Database {
    std::mutex mutex;  // guards Connection and Type
    std::shared_ptr<database::Pool> Connection;
    database::DatabaseType Type = database::DatabaseType::MySql;  // of Connection
};

}  // namespace bridge
