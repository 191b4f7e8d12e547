// The settings of the one pool and the builder that opens it.
#pragma once

#include "database/databaseType.h"
#include "database/pool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace bridge::database {

inline constexpr std::size_t kMaxOpenConnections = 10;
inline constexpr std::size_t kMaxIdleConnections = 10;

// Holds a password: never print or log an instance.
struct SqlConnection {
    std::string Host;
    std::int64_t Port = 0;
    std::string DB;
    std::string UserName;
    std::string Password;
    std::string Params;  // extra options as a URL query ("?sslmode=disable"); PostgreSQL only
    bridge::database::DatabaseType DatabaseType = bridge::database::DatabaseType::MySql;

    // Writes the engine's number as one line on standard output, then builds the
    // engine's pool. Checks the settings' form only; nothing is contacted until
    // the pool is pinged. Throws std::runtime_error.
    std::shared_ptr<Pool> ToDBConnection() const;
};

}  // namespace bridge::database
