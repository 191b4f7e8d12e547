// The engines a connect request may name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bridge::database {

enum class DatabaseType : std::int64_t { MySql = 0, MsSql = 1, Postgres = 2 };

// Looks the name up in any letter case; none when it names no engine.
std::optional<DatabaseType> ParseDatabaseType(std::string_view name);

}  // namespace bridge::database
