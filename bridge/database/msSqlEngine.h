// Microsoft SQL Server through FreeTDS db-lib. Statements with arguments run
// through sp_executesql, whose parameters are named @p1, @p2, ...
#pragma once

#include "database/queryTypes.h"
#include "database/serverSettings.h"
#include "database/session.h"

#include <memory>
#include <span>
#include <string>

namespace bridge::database {

// The parameter list given to sp_executesql, e.g. "@p1 nvarchar(max), @p2 bigint".
// db-lib sends a zero-length value as NULL, so an empty text is not sent at all
// and reaches the statement through its declared default N''.
std::string msSqlParameterDeclaration(std::span<const SqlValue> args);

// Upper-case name of a TDS server type; size picks the variant of the nullable
// types (an INTN of 4 bytes is "INT").
std::string msSqlTypeName(int serverType, int size);

// Connects to "host:port" with UTF-8 as client charset; throws DatabaseError.
std::unique_ptr<Session> openMsSql(const ServerSettings& settings);

}  // namespace bridge::database
