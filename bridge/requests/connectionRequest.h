// The records of the connect route.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bridge::requests {

// Holds a password: never print or log an instance.
struct ConnectionRequest {
    std::string Host;
    std::int64_t Port = 0;
    std::string Db;
    std::string UserName;
    std::string Password;
    std::string DatabaseType;  // "mysql", "mssql" or "postgres", any letter case
    std::string Params;
};

// Throws BindError.
ConnectionRequest bindConnectionRequest(std::string_view body);

struct ConnectionResponse {
    bool Connected = false;
    std::string Message;

    std::string toJson() const;  // {"connected":..,"message":..}
};

}  // namespace bridge::requests
