// The engines a connect request may name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bridge::database {

enum class DatabaseType : std::int64_t { MySql = 0, MsSql = 1, Postgres = 2 };

// Looks the name up in any letter case; none when it names no engine.
std::optional<DatabaseType> ParseDatabaseType(std::string_view name);

// A statement whose one row and column is the server's clock in UTC as text,
// "yyyy-mm-ddThh:mm:ss", whatever the session's time zone.
std::string_view ClockQuery(DatabaseType type);

}  // namespace bridge::database
