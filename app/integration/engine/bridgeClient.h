#pragma once

// The database bridge beside the app (build/bin/database, started on
// TUVEK_BRIDGE_PORT) as a connector sees it: connect once, then run queries
// whose values travel as `args`, never inside the SQL text. The configuration
// page's connection test uses the same connect call.

#include "models/jsonReader.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tuvek {

class HttpClient;
struct RunContext;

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
std::string bridgeAddress(const std::string& port);

// POST /api/v1/connect. True when the bridge answers 200. Not written to the
// request log (the body holds the password); throws NetworkError when the
// bridge does not answer. `http` must outlive the call.
QCoro::Task<bool> connectBridge(HttpClient& http, std::string address, BridgeConnection connection);

class BridgeClient {
public:
    explicit BridgeClient(const RunContext& ctx);

    // "the database bridge is not reachable on port N", N from the engine's bridge address.
    std::string unreachableText() const;

    // connectBridge on the engine's client and address.
    QCoro::Task<bool> connect(BridgeConnection connection) const;

    // The rows of `sql` run with `args` (JSON texts and numbers, bound in order).
    // `logged`: the exchange gets a "Transport Post Data" row. A refused query
    // throws std::runtime_error with the bridge's message, and so does an
    // answer whose "data" is missing or neither null nor a list; null: empty.
    QCoro::Task<std::vector<Json>> query(std::string sql, Json args, bool logged = false) const;

private:
    std::shared_ptr<const RunContext> ctx_;
};

}  // namespace tuvek
