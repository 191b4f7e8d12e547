/*
 * Runs statements on PostgreSQL through libpq and turns its text results into cells.
 * postgresSettings builds the keyword list that openPostgres connects with, and the resulting
 * session sends arguments as text, collects the whole result and only then passes columns and rows
 * to the sink. Column type names come from a fixed table first, then from a PostgresTypeNames
 * cache that sessions can share, and last from a query on the same connection.
 */
#include "database/postgresEngine.h"

#include "database/socketCheck.h"
#include "database/valueText.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace bridge::database {
namespace {

// The column types whose text deliver rewrites; values of other types reach the sink as the server
// wrote them.
constexpr unsigned kBoolOid = 16;
constexpr unsigned kDateOid = 1082;
constexpr unsigned kTimestampOid = 1114;
constexpr unsigned kTimestampTzOid = 1184;

// libpq ends its messages with a newline, which must not reach the caller's error text. A null
// pointer gives an empty string.
std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

// Returns -1 for a character that is no hex digit, which queryUnescape takes as a broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one key or value of a URL query: "a%20b+c" becomes "a b c". It must run after the split
// at '&' and '=', or an escaped separator would cut the pair in the wrong place.
std::string queryUnescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%') {
            // Both digits must lie inside the string, so a trailing "%4" is refused instead of
            // read past the end. For "%41" the digits 4 and 1 give 4 * 16 + 1 = 65, the letter A.
            int hi = i + 2 < s.size() ? hexValue(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                throw std::runtime_error("invalid URL escape \"" + std::string(s.substr(i, 3)) + "\"");
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Goes from the most exact text to the least: the server's primary message without its severity
// prefix, the full result message, the connection's message, then a fixed text. r may be null when
// libpq produced no result.
std::string resultError(const PGresult* r, PGconn* conn) {
    if (r) {
        if (const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)) return primary;
        std::string message = trimmed(PQresultErrorMessage(r));
        if (!message.empty()) return message;
    }
    std::string message = trimmed(PQerrorMessage(conn));
    return message.empty() ? "query failed" : message;
}

// Owns the connection and closes it on destruction. The type name cache is shared, so a name found
// by one session serves the others that hold the same cache.
class PostgresSession final : public Session {
public:
    PostgresSession(PGconn* conn, std::shared_ptr<PostgresTypeNames> names) : conn_(conn), names_(std::move(names)) {}
    ~PostgresSession() override { PQfinish(conn_); }

    bool alive() override {
        // Anything that arrived while idle is most likely the server's last word
        // before closing ("terminating connection"); libpq would hand that error
        // to the next statement, so such a session is not reused.
        return PQstatus(conn_) == CONNECTION_OK && idleSocketState(PQsocket(conn_)) == IdleSocket::Quiet;
    }

    // libpq updates this status only when it uses the connection, so a close during idle time goes
    // unnoticed here; alive therefore looks at the socket too.
    bool broken() const override { return PQstatus(conn_) != CONNECTION_OK; }

    void run(const std::string& query, std::span<const SqlValue> args, ResultSink& sink) override {
        // Strings are sent from the arguments themselves; only other values need a text.
        // texts is never resized after this, so pointers into it stay valid.
        std::vector<std::string> texts(args.size());
        // An entry left null is sent as SQL NULL, which is what happens when postgresArgumentText
        // returns nothing.
        std::vector<const char*> values(args.size(), nullptr);
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (const auto* s = std::get_if<std::string>(&args[i])) {
                values[i] = s->c_str();
            } else if (auto t = postgresArgumentText(args[i])) {
                texts[i] = std::move(*t);
                values[i] = texts[i].c_str();
            }
        }

        // The extended protocol runs exactly one statement, with or without arguments.
        if (!PQsendQueryParams(conn_, query.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                               nullptr, 0)) {
            // A dead connection at this point sets notSent, which lets Pool::execute try the
            // statement a second time. On a live connection the error is final.
            const bool dead = PQstatus(conn_) != CONNECTION_OK;
            throw DatabaseError(resultError(nullptr, conn_), dead);
        }
        Result result;
        // libpq requires reading until null before the connection takes another command. Doing it
        // before deliver leaves the connection free for the lookup in describe, and usable if the
        // sink throws halfway through the rows. Only the first result is kept.
        while (PGresult* r = PQgetResult(conn_)) {
            if (!result) result.reset(r);
            else PQclear(r);
        }
        if (!result) throw DatabaseError(resultError(nullptr, conn_));
        switch (PQresultStatus(result.get())) {
            case PGRES_TUPLES_OK: deliver(result.get(), sink); return;
            case PGRES_COMMAND_OK:
            // Statements without a result set end here, and the sink hears nothing.
            case PGRES_EMPTY_QUERY: return;
            default: throw DatabaseError(resultError(result.get(), conn_));
        }
    }

private:
    // Names the columns' types from the built-in table or the pool's cache, and
    // looks the rest up in pg_type with one query; a type still unknown keeps
    // its OID as name.
    std::vector<Column> describe(PGresult* r, const std::vector<unsigned>& oids) {
        std::vector<Column> columns;
        columns.reserve(oids.size());
        // Holds column positions, not OIDs, so two columns of the same unknown type both get their
        // name. With OID 16400 twice, the list becomes "{16400,16400}", the query answers one row
        // and the loop over missing fills both columns.
        std::vector<std::size_t> missing;
        std::string list = "{";
        for (std::size_t i = 0; i < oids.size(); ++i) {
            const unsigned oid = oids[i];
            std::string name(postgresBuiltinTypeName(oid));
            if (name.empty()) {
                if (auto known = names_->find(oid)) {
                    name = std::move(*known);
                } else {
                    // The number stands as the name until the lookup replaces it, and remains if
                    // the lookup finds nothing.
                    name = std::to_string(oid);
                    if (!missing.empty()) list.push_back(',');
                    list += name;
                    missing.push_back(i);
                }
            }
            columns.push_back({PQfname(r, static_cast<int>(i)), std::move(name)});
        }
        if (missing.empty()) return columns;

        list.push_back('}');
        // The OIDs travel as one array literal in a single parameter, so the query text is the
        // same for any number of types.
        const char* values[] = {list.c_str()};
        Result found(PQexecParams(conn_,
                                  "SELECT oid::int8, upper(typname::text) FROM pg_catalog.pg_type WHERE oid = ANY($1::oid[])",
                                  1, nullptr, values, nullptr, nullptr, 0));
        // A failed lookup does not fail the caller's statement, whose result is already here.
        // Nothing is cached, so a later result tries again.
        if (PQresultStatus(found.get()) != PGRES_TUPLES_OK) return columns;
        for (int row = 0; row < PQntuples(found.get()); ++row) {
            const auto oid = static_cast<unsigned>(std::stoul(PQgetvalue(found.get(), row, 0)));
            std::string name = PQgetvalue(found.get(), row, 1);
            for (std::size_t i : missing) {
                if (oids[i] == oid) columns[i].typeName = name;
            }
            // Comes after the loop because it moves name away.
            names_->store(oid, std::move(name));
        }
        return columns;
    }

    void deliver(PGresult* r, ResultSink& sink) {
        const int cols = PQnfields(r);
        std::vector<unsigned> oids(static_cast<std::size_t>(cols));
        for (int c = 0; c < cols; ++c) oids[static_cast<std::size_t>(c)] = PQftype(r, c);
        // Must come before the first row, as ResultSink promises; describe may query the server
        // here, which is allowed because run has already read its results to the end.
        sink.columns(describe(r, oids));

        std::vector<Cell> cells(oids.size());
        // One buffer per column for rewritten times, since a cell only points at its text. The
        // next row overwrites them, so a sink that needs the text longer has to copy it.
        std::vector<std::string> converted(oids.size());
        const int rows = PQntuples(r);
        for (int row = 0; row < rows; ++row) {
            for (int c = 0; c < cols; ++c) {
                const auto i = static_cast<std::size_t>(c);
                // Tested first because PQgetvalue gives an empty string for NULL, which would look
                // like an empty text.
                if (PQgetisnull(r, row, c)) {
                    cells[i] = Cell::null();
                    continue;
                }
                std::string_view text(PQgetvalue(r, row, c), static_cast<std::size_t>(PQgetlength(r, row, c)));
                switch (oids[i]) {
                    // Results are requested in text format, where a boolean is "t" or "f".
                    case kBoolOid: cells[i] = Cell::ofBool(text == "t"); break;
                    case kDateOid:
                    case kTimestampOid:
                    case kTimestampTzOid:
                        // For example "2024-05-06 07:08:09.5+02" becomes
                        // "2024-05-06T07:08:09.5+02:00".
                        if (auto t = postgresTimeText(text)) {
                            converted[i] = std::move(*t);
                            cells[i] = Cell::ofText(converted[i]);
                        } else {
                            cells[i] = Cell::ofText(text);  // infinity, BC dates: as the server wrote them
                        }
                        break;
                    default: cells[i] = Cell::ofText(text);
                }
            }
            sink.row(cells);
        }
    }

    PGconn* conn_;
    std::shared_ptr<PostgresTypeNames> names_;
};

}  // namespace

// Order carries meaning: the fields come first, then the pairs of params, then the fixed settings.
// As a later keyword wins, "port=5433" in params overrides the port argument, while
// client_encoding cannot be changed from params.
PostgresSettings postgresSettings(std::string_view host, unsigned port, std::string_view db, std::string_view user,
                                  std::string_view password, std::string_view params) {
    PostgresSettings s;
    auto add = [&s](std::string key, std::string_view value) {
        // An empty field is left out, so libpq uses its own default for that keyword.
        if (!value.empty()) s.keywords.emplace_back(std::move(key), std::string(value));
    };
    add("host", host);
    add("port", std::to_string(port));
    add("dbname", db);
    add("user", user);
    add("password", password);

    std::string extraOptions;
    std::string_view query = params;
    if (!query.empty() && query.front() == '?') query.remove_prefix(1);
    while (!query.empty()) {
        auto amp = query.find('&');
        // Without an '&' the position is npos and substr takes the rest. Empty pairs, as in
        // "a=1&&b=2", are skipped.
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        std::string key = queryUnescape(pair.substr(0, eq));
        // A key without '=' gets an empty value. Only the first '=' splits, so the value may
        // contain more of them.
        std::string value = eq == std::string_view::npos ? std::string() : queryUnescape(pair.substr(eq + 1));
        if (key.empty()) continue;
        // Kept aside because a second "options" keyword would replace the first instead of adding
        // to it. "options=-c%20search_path%3Dapp" ends up as "-c DateStyle=ISO -c
        // search_path=app". If the key is repeated, its last value counts.
        if (key == "options") extraOptions = value;
        else s.keywords.emplace_back(std::move(key), std::move(value));
    }
    // Rows are read as UTF-8 text with ISO dates whatever the server's defaults are.
    s.keywords.emplace_back("client_encoding", "UTF8");
    std::string options = "-c DateStyle=ISO";
    if (!extraOptions.empty()) options += " " + extraOptions;
    s.keywords.emplace_back("options", options);
    return s;
}

// run handles strings itself and calls this for the other kinds; the string overload is still
// needed for std::visit to compile.
std::optional<std::string> postgresArgumentText(const SqlValue& value) {
    struct Visitor {
        std::optional<std::string> operator()(std::nullptr_t) const { return std::nullopt; }
        std::optional<std::string> operator()(bool b) const { return b ? "true" : "false"; }
        std::optional<std::string> operator()(std::int64_t i) const { return std::to_string(i); }
        std::optional<std::string> operator()(std::uint64_t u) const { return std::to_string(u); }
        // Avoids exponents and needless fractions: 12.0 is sent as "12" and 1e21 as a 1 with 21
        // zeros.
        std::optional<std::string> operator()(double d) const { return plainDecimal(d); }
        std::optional<std::string> operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, value);
}

// An empty result tells describe to look further. Names starting with an underscore are array
// types, spelled as pg_type has them but in upper case, so they match the names the lookup
// returns.
std::string_view postgresBuiltinTypeName(unsigned oid) {
    switch (oid) {
        case 16: return "BOOL";
        case 17: return "BYTEA";
        case 18: return "CHAR";
        case 19: return "NAME";
        case 20: return "INT8";
        case 21: return "INT2";
        case 23: return "INT4";
        case 24: return "REGPROC";
        case 25: return "TEXT";
        case 26: return "OID";
        case 114: return "JSON";
        case 142: return "XML";
        case 650: return "CIDR";
        case 700: return "FLOAT4";
        case 701: return "FLOAT8";
        case 790: return "MONEY";
        case 829: return "MACADDR";
        case 869: return "INET";
        case 1000: return "_BOOL";
        case 1005: return "_INT2";
        case 1007: return "_INT4";
        case 1009: return "_TEXT";
        case 1015: return "_VARCHAR";
        case 1016: return "_INT8";
        case 1021: return "_FLOAT4";
        case 1022: return "_FLOAT8";
        case 1042: return "BPCHAR";
        case 1043: return "VARCHAR";
        case 1082: return "DATE";
        case 1083: return "TIME";
        case 1114: return "TIMESTAMP";
        case 1184: return "TIMESTAMPTZ";
        case 1186: return "INTERVAL";
        case 1231: return "_NUMERIC";
        case 1266: return "TIMETZ";
        case 1560: return "BIT";
        case 1562: return "VARBIT";
        case 1700: return "NUMERIC";
        case 2249: return "RECORD";
        case 2278: return "VOID";
        case 2950: return "UUID";
        case 3802: return "JSONB";
        case 705: return "UNKNOWN";
        default: return {};
    }
}

// Returns a copy, so the caller can use the name after the lock is released.
std::optional<std::string> PostgresTypeNames::find(unsigned oid) const {
    std::lock_guard lock(mutex_);
    auto it = names_.find(oid);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

// Two sessions may look up the same type at the same time; the later store simply replaces the
// earlier name.
void PostgresTypeNames::store(unsigned oid, std::string name) {
    std::lock_guard lock(mutex_);
    names_[oid] = std::move(name);
}

std::unique_ptr<Session> openPostgres(const PostgresSettings& settings, std::shared_ptr<PostgresTypeNames> names) {
    // Both arrays point into settings.keywords, which has to stay unchanged until the connect call
    // returns.
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [k, v] : settings.keywords) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    // libpq finds the end of the list by the null keyword.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The last argument 0 turns off expansion of dbname, so a database name that looks like a
    // connection string is taken literally.
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!conn) throw DatabaseError("out of memory");
    if (PQstatus(conn) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish. A failed
        // connection still has to be finished, or it leaks.
        std::string message = trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        throw DatabaseError(message.empty() ? "connection failed" : message);
    }
    return std::make_unique<PostgresSession>(conn, std::move(names));
}

}  // namespace bridge::database
