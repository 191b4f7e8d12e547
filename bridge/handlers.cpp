/*
 * Turns the bodies of connect and execute requests into database calls, and the outcome into a
 * status with JSON text. Both routes bind the body first, so a malformed one is answered before
 * the shared Database is touched. Connect stores a pool there, under the mutex, only once the pool
 * has answered a ping; execute copies it out under the same mutex and runs the statement with the
 * lock released. Rows go one by one through a sink into a RowWriter, and the finished answer is
 * stamped with the database's own clock.
 */
#include "handlers.h"

#include "asciiCase.h"
#include "consoleLog.h"
#include "database/databaseType.h"
#include "database/sqlConnection.h"
#include "requests/bodyBinding.h"
#include "requests/connectionRequest.h"
#include "requests/queryRequest.h"
#include "rowWriter.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bridge {
namespace {

constexpr std::string_view kInvalidType = "Invalid databaseType, correct options are mysql, postgres, mssql";

Reply connectReply(int status, bool connected, std::string message) {
    return {status, requests::ConnectionResponse{connected, std::move(message)}.toJson()};
}

// The answer for failures after the body was bound, with data written as null; a body that cannot
// be bound gets the plain error object instead.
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
    // Needs columns() to have run first, since that makes the writer. A ReadError thrown by add is
    // answered in executeHandler.
    void row(std::span<const database::Cell> cells) override { writer_->add(cells); }

    // Null reaches the answer in two ways: without a call of columns() there is no writer and no
    // text, while a writer that got no rows gives the text null itself. The text is moved out, so
    // call this once, after the last row.
    std::optional<std::string> data() { return writer_ ? std::optional(writer_->take()) : std::nullopt; }

private:
    std::optional<RowWriter> writer_;
};

// The one text cell of a clock query.
class ClockSink final : public database::ResultSink {
public:
    void columns(std::vector<database::Column>) override {}
    void row(std::span<const database::Cell> cells) override {
        // A result of another shape leaves text empty, which httpDate turns into an empty date.
        if (cells.size() == 1 && cells[0].type == database::Cell::Type::Text) text = std::string(cells[0].text);
    }
    std::string text;
};

// The database's own clock as an HTTP date: the app reads what was sold by
// it, not by this computer's, which may run wrong. Empty when it cannot be had.
std::string databaseDate(database::Pool& pool, database::DatabaseType type) {
    ClockSink sink;
    try {
        pool.execute(std::string(database::ClockQuery(type)), {}, sink);
    } catch (const std::exception&) {
        // A clock that fails costs the reply only its date; the statement has already run and its
        // rows are still sent.
        return {};
    }
    return httpDate(sink.text);
}

}  // namespace

std::string httpDate(std::string_view utc) {
    // yyyy-mm-ddThh:mm:ss
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    // The length is compared first, so the loop can index utc by the positions of shape. A
    // fraction or a trailing Z makes the text longer and gives an empty result.
    if (utc.size() != shape.size()) return {};
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? (utc[i] < '0' || utc[i] > '9') : utc[i] != shape[i]) return {};
    const auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (utc[i] - '0');
        return v;
    };
    const std::chrono::year_month_day day{std::chrono::year(number(0, 4)),
                                          std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                          std::chrono::day(static_cast<unsigned>(number(8, 2)))};
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // ok() refuses dates the calendar lacks, such as 30 February, and has to come before kMonths
    // is indexed: month 00 would read in front of the table. A leap second, written 60, is refused
    // as well.
    if (!day.ok() || hour > 23 || minute > 59 || second > 59) return {};
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const unsigned weekday = std::chrono::weekday(std::chrono::sys_days(day)).c_encoding();
    // The text is 29 characters long, as each field has a fixed width and the year at most four
    // digits, so 32 bytes hold it with its terminator.
    char out[32];
    std::snprintf(out, sizeof out, "%s, %02u %s %04d %02d:%02d:%02d GMT", kWeekdays[weekday],
                  static_cast<unsigned>(day.day()), kMonths[static_cast<unsigned>(day.month()) - 1],
                  static_cast<int>(day.year()), hour, minute, second);
    return out;
}

// The 17 below is the 12 characters of "application/" plus the 5 of "+json", so at least one
// character must stand between them: "application/+json" is refused.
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
    // Once connected, a request gets success without a look at its settings; they are neither
    // checked nor used.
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
    // The ping comes before the pool is stored, so settings that do not work leave the state
    // unconnected and a later request can try again.
    try {
        pool->ping();
    } catch (const std::exception& e) {
        return connectReply(400, false, e.what());
    }
    db.Connection = std::move(pool);
    db.Type = *type;
    return connectReply(200, true, "success");
}

Reply executeHandler(Database& db, std::string_view contentType, std::string_view body) {
    requests::QueryRequest request;
    if (auto refused = bindJsonBody(contentType, body, requests::bindQueryRequest, request)) return std::move(*refused);

    std::shared_ptr<database::Pool> pool;
    database::DatabaseType type{};
    {
        // The copied shared_ptr keeps the pool alive while the statement runs outside the lock, so
        // statements do not hold each other up here. They do wait for a connect in progress, which
        // keeps the mutex through its ping.
        std::lock_guard lock(db.mutex);
        pool = db.Connection;
        type = db.Type;
    }
    if (!pool) return queryFailure("database not connected");

    RowsSink sink;
    try {
        // Inside the try because a list or object among the arguments makes toSqlValues throw
        // std::invalid_argument.
        const auto args = requests::toSqlValues(std::move(request.Args));
        pool->execute(request.Query, args, sink);
    } catch (const database::DatabaseError& e) {
        return queryFailure(e.what());
    } catch (const ReadError& e) {
        return queryFailure(e.what());
    } catch (const std::invalid_argument& e) {
        return queryFailure(e.what());
    }
    Reply reply{200, requests::QueryResponse{true, "", sink.data()}.toJson()};
    reply.date = databaseDate(*pool, type);
    return reply;
}

}  // namespace bridge
