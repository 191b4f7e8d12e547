#pragma once

// The database bridge beside the app (build/bin/database, started on
// TUVEK_BRIDGE_PORT): the connect call of the database connectors and of the
// configuration page's connection test.

#include "models/jsonReader.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tuvek {

class HttpClient;

// The body of POST /api/v1/connect, keys in this order; "params" only when set.
struct BridgeConnection {
    std::string host;
    std::int64_t port = 0;
    std::string db;
    std::string userName;
    std::string password;
    std::string databaseType;  // "postgres", "mssql", "mysql"
    std::optional<std::string> params;

    Json body() const;
};

// "http://127.0.0.1:<port>", the bridge's address on this machine.
QString bridgeAddress(const QString& port);

class BridgeClient {
public:
    // `http` must outlive every call; `address` as bridgeAddress gives it.
    BridgeClient(HttpClient& http, QString address) : http_(http), address_(std::move(address)) {}

    // True when the bridge answers 200. Not written to the request log (the
    // body holds the password); throws NetworkError when the bridge does not
    // answer.
    QCoro::Task<bool> connect(BridgeConnection connection) const;

private:
    HttpClient& http_;
    QString address_;
};

}  // namespace tuvek
