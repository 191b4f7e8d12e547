#include "handlers.h"

#include "consoleLog.h"
#include "database/databaseType.h"
#include "database/sqlConnection.h"
#include "requests/bodyBinding.h"
#include "requests/connectionRequest.h"
#include "requests/queryRequest.h"
#include "rowWriter.h"

#include <exception>
#include <optional>

namespace bridge {
namespace {

constexpr std::string_view kInvalidType = "Invalid databaseType, correct options are mysql, postgres, mssql";

Reply connectReply(int status, bool connected, std::string message) {
    return {status, requests::ConnectionResponse{connected, std::move(message)}.toJson()};
}

Reply queryFailure(std::string message) {
    return {400, requests::QueryResponse{false, std::move(message), std::nullopt}.toJson()};
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Logs the column types, then collects the rows as JSON.
class RowsSink final : public database::ResultSink {
public:
    void columns(std::vector<database::Column> columns) override {
        const std::string stamp = console::localStamp();
        for (const auto& c : columns) console::err(stamp + " cols type: " + c.typeName);
        writer_.emplace(std::move(columns));
    }
    void row(std::span<const database::Cell> cells) override { writer_->add(cells); }

    std::optional<std::string> data() { return writer_ ? std::optional(writer_->take()) : std::nullopt; }

private:
    std::optional<RowWriter> writer_;
};

}  // namespace

bool isJsonContentType(std::string_view contentType) {
    std::string_view media = trim(contentType.substr(0, contentType.find(';')));
    if (equalsIgnoringCase(media, "application/json")) return true;
    // Structured types such as application/problem+json are JSON as well.
    return media.size() > 17 && equalsIgnoringCase(media.substr(0, 12), "application/") &&
           equalsIgnoringCase(media.substr(media.size() - 5), "+json");
}

Reply healthHandler() { return {200, R"({"message":"ok"})"}; }

Reply connectHandler(Database& db, std::string_view contentType, std::string_view body) {
    if (!isJsonContentType(contentType)) return {400, requests::errorBody("Content-Type must be application/json")};
    requests::ConnectionRequest request;
    try {
        request = requests::bindConnectionRequest(body);
    } catch (const requests::BindError& e) {
        return {400, requests::errorBody(e.what())};
    }

    // Held to the end, so that a second connect waits and then finds the first pool.
    std::lock_guard lock(db.mutex);
    if (db.Connected) return connectReply(200, true, "success");

    auto type = database::ParseDatabaseType(request.DatabaseType);
    if (!type) return connectReply(400, false, std::string(kInvalidType));

    database::SqlConnection settings{request.Host, request.Port, request.Db, request.UserName,
                                     request.Password, request.Params, *type};
    std::shared_ptr<database::Pool> pool;
    try {
        pool = settings.ToDBConnection();
    } catch (const std::exception& e) {
        return connectReply(400, false, e.what());
    }
    try {
        pool->ping();
    } catch (const std::exception& e) {
        return connectReply(400, false, e.what());
    }
    db.Connection = std::move(pool);
    db.Connected = true;
    return connectReply(200, true, "success");
}

Reply executeHandler(Database& db, std::string_view contentType, std::string_view body) {
    if (!isJsonContentType(contentType)) return {400, requests::errorBody("Content-Type must be application/json")};
    requests::QueryRequest request;
    try {
        request = requests::bindQueryRequest(body);
    } catch (const requests::BindError& e) {
        return {400, requests::errorBody(e.what())};
    }

    std::shared_ptr<database::Pool> pool;
    {
        std::lock_guard lock(db.mutex);
        if (db.Connected) pool = db.Connection;
    }
    if (!pool) return queryFailure("database not connected");

    RowsSink sink;
    try {
        const auto args = requests::toSqlValues(request.Args);
        pool->execute(request.Query, args, sink);
    } catch (const database::DatabaseError& e) {
        return queryFailure(e.what());
    } catch (const ReadError& e) {
        return queryFailure(e.what());
    } catch (const std::invalid_argument& e) {
        return queryFailure(e.what());
    }
    return {200, requests::QueryResponse{true, "", sink.data()}.toJson()};
}

}  // namespace bridge
