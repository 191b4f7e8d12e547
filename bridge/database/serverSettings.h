// Where and as whom to log in, for the engines that take plain fields
// (MySQL and SQL Server).
#pragma once

#include <string>

namespace bridge::database {

// Holds a password: never print or log an instance.
struct ServerSettings {
    std::string host;
    unsigned port = 0;
    std::string db;
    std::string user;
    std::string password;
};

}  // namespace bridge::database
