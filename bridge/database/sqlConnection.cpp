#include "database/sqlConnection.h"

#include "consoleLog.h"
#include "database/msSqlEngine.h"
#include "database/mySqlEngine.h"
#include "database/postgresEngine.h"

#include <stdexcept>
#include <string>

namespace bridge::database {
namespace {

void checkPort(std::int64_t port) {
    if (port < 1 || port > 65535) throw std::runtime_error("invalid port " + std::to_string(port));
}

}  // namespace

std::shared_ptr<Pool> SqlConnection::ToDBConnection() const {
    console::out(std::to_string(static_cast<std::int64_t>(DatabaseType)));
    switch (DatabaseType) {
        case DatabaseType::MySql: return ToMySqlConnection();
        case DatabaseType::MsSql: return ToMsSqlConnection();
        case DatabaseType::Postgres: return ToPostgresConnection();
    }
    throw std::runtime_error("invalid database type");
}

// Each builder passes the fields to its driver as separate settings, never
// spliced into one connection string, so any character in a password works.

std::shared_ptr<Pool> SqlConnection::ToMySqlConnection() const {
    checkPort(Port);
    MySqlSettings settings{Host, static_cast<unsigned>(Port), DB, UserName, Password};
    return std::make_shared<Pool>([settings] { return openMySql(settings); }, kMaxOpenConnections,
                                  kMaxIdleConnections);
}

std::shared_ptr<Pool> SqlConnection::ToMsSqlConnection() const {
    checkPort(Port);
    MsSqlSettings settings{Host, static_cast<unsigned>(Port), DB, UserName, Password};
    return std::make_shared<Pool>([settings] { return openMsSql(settings); }, kMaxOpenConnections,
                                  kMaxIdleConnections);
}

std::shared_ptr<Pool> SqlConnection::ToPostgresConnection() const {
    checkPort(Port);
    auto settings = postgresSettings(Host, static_cast<unsigned>(Port), DB, UserName, Password, Params);
    auto names = std::make_shared<PostgresTypeNames>();
    return std::make_shared<Pool>([settings, names] { return openPostgres(settings, names); },
                                  kMaxOpenConnections, kMaxIdleConnections);
}

}  // namespace bridge::database
