#include "database/databaseType.h"

namespace bridge::database {

const std::map<std::string, DatabaseType, std::less<>> databaseTypeMap = {
    {"mysql", DatabaseType::MySql},
    {"mssql", DatabaseType::MsSql},
    {"postgres", DatabaseType::Postgres},
};

std::optional<DatabaseType> ParseDatabaseType(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    auto it = databaseTypeMap.find(lower);
    if (it == databaseTypeMap.end()) return std::nullopt;
    return it->second;
}

}  // namespace bridge::database
