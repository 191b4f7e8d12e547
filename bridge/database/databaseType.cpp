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

}  // namespace bridge::database
