/*
 * Turns the stored settings into a pool by choosing an opener for the engine. The opener holds its
 * own copy of the settings, so the pool does not depend on this object afterwards.
 */
#include "database/sqlConnection.h"

#include "consoleLog.h"
#include "database/msSqlEngine.h"
#include "database/mySqlEngine.h"
#include "database/postgresEngine.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace bridge::database {

// Each engine gets the fields as separate settings, never spliced into one
// connection string, so any character in a password works.
std::shared_ptr<Pool> SqlConnection::ToDBConnection() const {
    console::out(std::to_string(static_cast<std::int64_t>(DatabaseType)));
    // Checked before the cast, which would turn -1 into a huge unsigned port.
    if (Port < 1 || Port > 65535) throw std::runtime_error("invalid port " + std::to_string(Port));
    const auto port = static_cast<unsigned>(Port);

    Pool::Opener opener;
    switch (DatabaseType) {
        case DatabaseType::MySql:
            opener = [settings = ServerSettings{Host, port, DB, UserName, Password}] { return openMySql(settings); };
            break;
        case DatabaseType::MsSql:
            opener = [settings = ServerSettings{Host, port, DB, UserName, Password}] { return openMsSql(settings); };
            break;
        case DatabaseType::Postgres:
            // Both captures are built once, here: malformed Params throw now rather than at the
            // first connection, and all sessions of the pool share one name cache.
            opener = [settings = postgresSettings(Host, port, DB, UserName, Password, Params),
                      names = std::make_shared<PostgresTypeNames>()] { return openPostgres(settings, names); };
            break;
    }
    // A value outside the enumerators matches no case and leaves opener empty.
    if (!opener) throw std::runtime_error("invalid database type");
    return std::make_shared<Pool>(std::move(opener), kMaxOpenConnections, kMaxIdleConnections);
}

}  // namespace bridge::database
