/*
 * Finds an engine by name in one small table and gives, per engine, the SQL text that reads the
 * server's clock in UTC.
 */
#include "database/databaseType.h"

#include "asciiCase.h"

namespace bridge::database {
namespace {

struct NamedType {
    std::string_view name;
    DatabaseType type;
};

constexpr NamedType kDatabaseTypes[] = {
    {"mysql", DatabaseType::MySql},
    {"mssql", DatabaseType::MsSql},
    {"postgres", DatabaseType::Postgres},
};

}  // namespace

std::optional<DatabaseType> ParseDatabaseType(std::string_view name) {
    for (const auto& t : kDatabaseTypes) {
        if (equalsIgnoringCase(name, t.name)) return t.type;
    }
    return std::nullopt;
}

std::string_view ClockQuery(DatabaseType type) {
    switch (type) {
    case DatabaseType::Postgres:
        return R"(SELECT to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS'))";
    case DatabaseType::MsSql:
        // Style 126 puts a T between date and time, and varchar(19) cuts the fraction:
        // 2024-01-31T10:15:00.1234567 ends at the seconds.
        return "SELECT CONVERT(varchar(19), SYSUTCDATETIME(), 126)";
    case DatabaseType::MySql:
        // Leaves for the return after the switch.
        break;
    }
    // SYSDATE, not UTC_TIMESTAMP: a session's SET timestamp fixes the latter.
    return "SELECT DATE_FORMAT(CONVERT_TZ(SYSDATE(), @@session.time_zone, '+00:00'), '%Y-%m-%dT%H:%i:%s')";
}

}  // namespace bridge::database
