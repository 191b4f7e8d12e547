// The connection state of the process: not connected until the first connect
// succeeds, then connected to that one pool until the process ends. Connected
// exactly when Connection is set.
#pragma once

#include "database/pool.h"

#include <memory>
#include <mutex>

namespace bridge {

struct Database {
    std::mutex mutex;  // guards Connection
    std::shared_ptr<database::Pool> Connection;
};

}  // namespace bridge
