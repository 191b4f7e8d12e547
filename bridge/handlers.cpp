#include "handlers.h"

#include "asciiCase.h"
#include "consoleLog.h"
#include "database/databaseType.h"
#include "database/sqlConnection.h"
#include "requests/bodyBinding.h"
#include "requests/connectionRequest.h"
#include "requests/queryRequest.h"
#include "rowWriter.h"

#include <exception>
#include <optional>
#include <utility>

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

// A POST body is bound only when it comes as JSON; otherwise, or when it
// cannot be bound, the answer to give instead.
template <typename Request>
std::optional<Reply> bindJsonBody(std::string_view contentType, std::string_view body,
                                  Request (*bind)(std::string_view), Request& request) {
    if (!isJsonContentType(contentType)) return Reply{400, requests::errorBody("Content-Type must be application/json")};
    try {
        request = bind(body);
    } catch (const requests::BindError& e) {
        return Reply{400, requests::errorBody(e.what())};
    }
    return std::nullopt;
}

// Logs the column types, then collects the rows as JSON.
class RowsSink final : public database::ResultSink {
public:
    void columns(std::vector<database::Column> columns) override {
        if (!columns.empty()) {
            // All lines of one result in one write, so another request's lines cannot come between.
            const std::string stamp = console::localStamp();
            std::string lines;
            for (const auto& c : columns) {
                if (!lines.empty()) lines.push_back('\n');
                lines.append(stamp).append(" cols type: ").append(c.typeName);
            }
            console::err(lines);
        }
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
    requests::ConnectionRequest request;
    if (auto refused = bindJsonBody(contentType, body, requests::bindConnectionRequest, request)) return std::move(*refused);

    // Held to the end, so that a second connect waits and then finds the first pool.
    std::lock_guard lock(db.mutex);
    if (db.Connection) return connectReply(200, true, "success");

    auto type = database::ParseDatabaseType(request.DatabaseType);
    if (!type) return connectReply(400, false, std::string(kInvalidType));

    database::SqlConnection settings{std::move(request.Host),     request.Port,
                                     std::move(request.Db),       std::move(request.UserName),
                                     std::move(request.Password), std::move(request.Params),
                                     *type};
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
    return connectReply(200, true, "success");
}

Reply executeHandler(Database& db, std::string_view contentType, std::string_view body) {
    requests::QueryRequest request;
    if (auto refused = bindJsonBody(contentType, body, requests::bindQueryRequest, request)) return std::move(*refused);

    std::shared_ptr<database::Pool> pool;
    {
        std::lock_guard lock(db.mutex);
        pool = db.Connection;
    }
    if (!pool) return queryFailure("database not connected");

    RowsSink sink;
    try {
        const auto args = requests::toSqlValues(std::move(request.Args));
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
