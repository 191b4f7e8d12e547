// MySQL and MariaDB through libmariadb, always with prepared statements.
#pragma once

#include "database/serverSettings.h"
#include "database/session.h"

#include <memory>
#include <string>
#include <string_view>

namespace bridge::database {

// The type name of a result field as MySQL spells it ("INT", "VARCHAR",
// "UNSIGNED BIGINT"). Unsigned integers carry the prefix so that they fall to
// text and values past the signed range stay exact.
std::string mySqlTypeName(int fieldType, unsigned flags, unsigned charsetNumber);

// Connects over TCP with utf8mb4; throws DatabaseError with the server's text.
std::unique_ptr<Session> openMySql(const ServerSettings& settings);

}  // namespace bridge::database
