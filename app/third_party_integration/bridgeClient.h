#pragma once

// The database bridge as a connector sees it: connect once, then run queries
// whose values travel as `args`, never inside the SQL text.

#include "models/jsonReader.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tuvek {

struct RunContext;
class IntegrationServices;

// The body of POST /api/v1/connect, keys in this order; "params" only when set.
struct BridgeConnection {
    std::string host;
    std::int64_t port = 0;
    std::string db;
    std::string userName;
    std::string password;
    std::string databaseType;  // "postgres", "mssql", "mysql"
    std::optional<std::string> params;
};

class BridgeClient {
public:
    explicit BridgeClient(const RunContext& ctx);

    // True when the bridge answers 200. Not logged; throws NetworkError when
    // the bridge does not answer.
    QCoro::Task<bool> connect(BridgeConnection connection) const;

    // The rows of `sql` run with `args` (JSON texts and numbers, bound in order).
    // `logged`: the exchange gets a "Transport Post Data" row. A refused query
    // throws std::runtime_error with the bridge's message; no rows: empty.
    QCoro::Task<std::vector<Json>> query(std::string sql, Json args, bool logged = false) const;

private:
    std::shared_ptr<const RunContext> ctx_;
};

}  // namespace tuvek
