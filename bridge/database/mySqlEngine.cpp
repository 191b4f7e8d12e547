/*
 * Runs SQL as prepared statements on a MySQL connection and feeds the answer to a ResultSink,
 * column descriptions first and then rows. openMySql connects and hands the MYSQL handle to a
 * session, whose run() prepares, binds the arguments, executes, stores the whole result on the
 * client and then delivers it. MySQL is given raw pointers in both directions, so Arguments and
 * the Receivers must keep their addresses while a statement uses them. Failures leave as
 * DatabaseError, and a lost connection also marks the session as broken.
 */
#include "database/mySqlEngine.h"

#include "database/socketCheck.h"
#include "database/valueText.h"

#include <mysql.h>
#include <errmsg.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace bridge::database {
namespace {

constexpr unsigned kBinaryCharset = 63;

// Separates errors that end the connection from those that concern one statement. fail() uses this
// to mark the session broken and to decide whether a retry is allowed.
bool connectionLost(unsigned code) {
    return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == 2055 /* lost, extended */;
}

void initLibrary() {
    // mysql_library_init is not thread-safe; sessions open on request threads.
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

struct StatementCloser {
    void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
// Frees the column metadata; the stored rows belong to the statement and go with it.
struct MetaFree {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

// How a result column is received.
enum class Receive { Integer, Double, Float, Time, Bytes };

// Reduces the column types to five ways of receiving them. The default takes text, binary data and
// also decimals, which keep all their digits as text.
Receive receiveFor(enum_field_types t) {
    switch (t) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR: return Receive::Integer;
        case MYSQL_TYPE_DOUBLE: return Receive::Double;
        case MYSQL_TYPE_FLOAT: return Receive::Float;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIME: return Receive::Time;
        default: return Receive::Bytes;
    }
}

// The landing place for one column. The MYSQL_BIND holds pointers to these fields and each fetch
// overwrites them, so a Receiver must not move once bound.
struct Receiver {
    Receive how = Receive::Bytes;
    bool isUnsigned = false;
    std::int64_t integer = 0;
    double real = 0;
    float single = 0;
    MYSQL_TIME time{};
    std::vector<char> bytes;
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool error = 0;
};

// Formats a value by the kind MySQL recorded in time_type, since times, dates and datetimes all
// arrive in the same structure. second_part is in microseconds and is multiplied to nanoseconds:
// 123456 becomes 123456000.
std::string timeText(const MYSQL_TIME& t) {
    if (t.time_type == MYSQL_TIMESTAMP_TIME) {
        // A TIME can exceed a day or be negative; days are folded into hours, so 1 day and 2 hours
        // give 26.
        return clockText(t.neg != 0, t.day * 24 + t.hour, t.minute, t.second, static_cast<std::uint32_t>(t.second_part) * 1000);
    }
    CivilTime c{static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day),
                static_cast<int>(t.hour), static_cast<int>(t.minute), static_cast<int>(t.second),
                static_cast<std::uint32_t>(t.second_part) * 1000, std::nullopt};
    if (auto s = rfc3339(c)) return *s;
    // Zero dates such as 0000-00-00 have no RFC 3339 form: keep MySQL's own text.
    char buf[40];
    if (t.time_type == MYSQL_TIMESTAMP_DATE) {
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", t.year, t.month, t.day);
    } else {
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
    }
    return buf;
}

// Points b at the fields of r that suit the column's type. Both must stay in place until the last
// fetch.
void bindReceiver(const MYSQL_FIELD& f, Receiver& r, MYSQL_BIND& b) {
    r.how = receiveFor(f.type);
    r.isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
    b.is_null = &r.isNull;
    b.length = &r.length;
    b.error = &r.error;
    switch (r.how) {
        case Receive::Integer:
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &r.integer;
            // Must agree with the flag read() uses, because the same 64 bits are later taken as
            // signed or unsigned.
            b.is_unsigned = r.isUnsigned;
            break;
        case Receive::Double: b.buffer_type = MYSQL_TYPE_DOUBLE; b.buffer = &r.real; break;
        case Receive::Float: b.buffer_type = MYSQL_TYPE_FLOAT; b.buffer = &r.single; break;
        case Receive::Time: b.buffer_type = MYSQL_TYPE_DATETIME; b.buffer = &r.time; break;
        case Receive::Bytes:
            // max_length is known because the result is stored before binding.
            r.bytes.resize(f.max_length + 1);
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = r.bytes.data();
            b.buffer_length = static_cast<unsigned long>(r.bytes.size());
            break;
    }
}

// Values bound to the statement's placeholders; they must stay put until it has run.
struct Arguments {
    // Holds converted numbers at a fixed address, since a bind stores a pointer and not a value.
    // Strings have no slot: their bind points straight into the caller's arguments, which must
    // outlive the execution.
    struct Slot {
        std::int64_t integer = 0;
        double real = 0;
        signed char flag = 0;
    };
    std::vector<MYSQL_BIND> binds;
    std::vector<Slot> slots;

    // Both vectors get their final size before an address is taken. The binds start zeroed because
    // MySQL reads the fields that are not set here as well.
    explicit Arguments(std::span<const SqlValue> args) : binds(args.size(), MYSQL_BIND{}), slots(args.size()) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            MYSQL_BIND& b = binds[i];
            Slot& slot = slots[i];
            const SqlValue& v = args[i];
            if (std::holds_alternative<std::nullptr_t>(v)) {
                b.buffer_type = MYSQL_TYPE_NULL;
            } else if (auto* flag = std::get_if<bool>(&v)) {
                slot.flag = *flag ? 1 : 0;
                b.buffer_type = MYSQL_TYPE_TINY;
                b.buffer = &slot.flag;
            } else if (auto* i64 = std::get_if<std::int64_t>(&v)) {
                slot.integer = *i64;
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &slot.integer;
            } else if (auto* u64 = std::get_if<std::uint64_t>(&v)) {
                // Keeps the bit pattern: 18446744073709551615 is stored as -1, and is_unsigned
                // makes MySQL read it back as the large value.
                slot.integer = static_cast<std::int64_t>(*u64);
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &slot.integer;
                b.is_unsigned = 1;
            } else if (auto* d = std::get_if<double>(&v)) {
                slot.real = *d;
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &slot.real;
            } else {
                const auto& text = std::get<std::string>(v);
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = const_cast<char*>(text.data());
                // Passes the length explicitly, so zero bytes inside the text are kept.
                b.buffer_length = static_cast<unsigned long>(text.size());
            }
        }
    }
};

// Owns the connection and closes it on destruction. broken_ is set when a call reports a lost
// connection and is not reset.
class MySqlSession final : public Session {
public:
    explicit MySqlSession(MYSQL* m) : m_(m) {}
    ~MySqlSession() override { mysql_close(m_); }

    bool alive() override {
        if (broken_) return false;
        // An idle MySQL connection never receives anything unless the server is closing it.
        return idleSocketState(static_cast<int>(mysql_get_socket(m_))) == IdleSocket::Quiet;
    }

    bool broken() const override { return broken_; }

    // The third argument of fail() says whether the statement can have run yet. It is true up to
    // preparing and false afterwards, because the server may have carried out a statement whose
    // reply was lost, and a retry would then run it twice.
    void run(const std::string& query, std::span<const SqlValue> args, ResultSink& sink) override {
        // The guard closes the statement on each way out, including exceptions from the sink.
        std::unique_ptr<MYSQL_STMT, StatementCloser> stmt(mysql_stmt_init(m_));
        if (!stmt) fail(mysql_errno(m_), mysql_error(m_), true);
        MYSQL_STMT* s = stmt.get();
        // Preparing runs nothing, so a connection lost here may be retried.
        if (mysql_stmt_prepare(s, query.data(), query.size())) fail(s, true);
        // MySQL reads one bind per placeholder, so a shorter array would be read past its end. Two
        // placeholders and one argument give "expected 2 arguments, got 1".
        const unsigned long expected = mysql_stmt_param_count(s);
        if (expected != args.size()) {
            throw DatabaseError("expected " + std::to_string(expected) + " arguments, got " +
                                std::to_string(args.size()));
        }
        Arguments bound(args);
        if (!args.empty() && mysql_stmt_bind_param(s, bound.binds.data())) fail(s, false);
        if (mysql_stmt_execute(s)) fail(s, false);

        std::unique_ptr<MYSQL_RES, MetaFree> meta(mysql_stmt_result_metadata(s));
        // No metadata can mean an error or a statement that returns no rows, such as an UPDATE;
        // the error number tells them apart.
        if (!meta) {
            if (mysql_stmt_errno(s)) fail(s, false);
            return;  // a statement without a result set
        }
        // Has to be set before the result is stored: max_length is worked out during storing, and
        // bindReceiver sizes its buffers by it.
        my_bool updateMaxLength = 1;
        mysql_stmt_attr_set(s, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
        if (mysql_stmt_store_result(s)) fail(s, false);
        deliver(s, meta.get(), sink);
    }

private:
    // Needs a stored result. The binding comes before the sink is told of the columns, so a
    // failure there is raised before the sink has received anything.
    void deliver(MYSQL_STMT* s, MYSQL_RES* meta, ResultSink& sink) {
        const unsigned count = mysql_num_fields(meta);
        const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
        std::vector<Column> columns;
        std::vector<Receiver> receivers(count);
        std::vector<MYSQL_BIND> binds(count, MYSQL_BIND{});
        for (unsigned i = 0; i < count; ++i) {
            const MYSQL_FIELD& f = fields[i];
            columns.push_back({std::string(f.name, f.name_length), mySqlTypeName(f.type, f.flags, f.charsetnr)});
            bindReceiver(f, receivers[i], binds[i]);
        }
        if (count > 0 && mysql_stmt_bind_result(s, binds.data())) fail(s, false);
        sink.columns(std::move(columns));

        std::vector<Cell> cells(count);
        std::vector<std::string> texts(count);
        for (;;) {
            const int rc = mysql_stmt_fetch(s);
            if (rc == MYSQL_NO_DATA) break;
            // 1 is an error. A row reported as truncated is let through, because read() compares
            // the lengths itself and fetches a long value again.
            if (rc == 1) fail(s, false);
            for (unsigned i = 0; i < count; ++i) cells[i] = read(s, i, receivers[i], texts[i]);
            sink.row(cells);
        }
    }

    // Builds a cell from what the last fetch left in r. The text parameter is this column's own
    // storage, used for values that must be formatted or fetched again.
    Cell read(MYSQL_STMT* s, unsigned column, const Receiver& r, std::string& text) {
        if (r.isNull) return Cell::null();
        switch (r.how) {
            case Receive::Integer:
                return r.isUnsigned ? Cell::ofUInt(static_cast<std::uint64_t>(r.integer)) : Cell::ofInt(r.integer);
            case Receive::Double: return Cell::ofDouble(r.real);
            case Receive::Float: text = shortestFloat(r.single); return Cell::ofText(text);
            case Receive::Time: text = timeText(r.time); return Cell::ofText(text);
            case Receive::Bytes:
                // With a max_length of 5 the buffer has 6 bytes: a value of 6 bytes is still taken
                // from it, one of 7 is fetched again below.
                if (r.length <= r.bytes.size()) return Cell::ofText(std::string_view(r.bytes.data(), r.length));
                break;
        }
        // Longer than the stored maximum said: fetch the whole value.
        text.assign(r.length, '\0');
        MYSQL_BIND whole{};
        whole.buffer_type = MYSQL_TYPE_STRING;
        whole.buffer = text.data();
        whole.buffer_length = r.length;
        // Reads the column of the current row again from offset 0, into a string already sized to
        // the full length, so it must happen before the next fetch.
        if (mysql_stmt_fetch_column(s, &whole, column, 0)) fail(s, false);
        return Cell::ofText(text);
    }

    // Statement calls leave their error on the statement handle, not on the connection, so it is
    // taken from there.
    [[noreturn]] void fail(MYSQL_STMT* s, bool beforeRunning) {
        fail(mysql_stmt_errno(s), mysql_stmt_error(s), beforeRunning);
    }

    [[noreturn]] void fail(unsigned code, const char* message, bool beforeRunning) {
        // A retry is offered only if the connection was lost and the statement had not run: a
        // syntax error while preparing leaves the session usable and gives false.
        const bool lost = connectionLost(code);
        if (lost) broken_ = true;
        throw DatabaseError(message && *message ? message : "MySQL error " + std::to_string(code),
                            lost && beforeRunning);
    }

    MYSQL* m_;
    bool broken_ = false;
};

}  // namespace

// Integer types leave the switch and may get the prefix at the end, so an unsigned LONG becomes
// "UNSIGNED INT"; the other types return at once.
std::string mySqlTypeName(int fieldType, unsigned flags, unsigned charsetNumber) {
    // Text and binary columns share type codes, and the character set tells them apart:
    // MYSQL_TYPE_BLOB is BLOB with the binary set and TEXT with another.
    const bool binary = charsetNumber == kBinaryCharset;
    std::string name;
    switch (static_cast<enum_field_types>(fieldType)) {
        case MYSQL_TYPE_TINY: name = "TINYINT"; break;
        case MYSQL_TYPE_SHORT: name = "SMALLINT"; break;
        case MYSQL_TYPE_INT24: name = "MEDIUMINT"; break;
        case MYSQL_TYPE_LONG: name = "INT"; break;
        case MYSQL_TYPE_LONGLONG: name = "BIGINT"; break;
        case MYSQL_TYPE_FLOAT: return "FLOAT";
        case MYSQL_TYPE_DOUBLE: return "DOUBLE";
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL: return "DECIMAL";
        case MYSQL_TYPE_NULL: return "NULL";
        case MYSQL_TYPE_TIMESTAMP: return "TIMESTAMP";
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE: return "DATE";
        case MYSQL_TYPE_TIME: return "TIME";
        case MYSQL_TYPE_DATETIME: return "DATETIME";
        case MYSQL_TYPE_YEAR: return "YEAR";
        case MYSQL_TYPE_BIT: return "BIT";
        case MYSQL_TYPE_JSON: return "JSON";
        case MYSQL_TYPE_ENUM: return "ENUM";
        case MYSQL_TYPE_SET: return "SET";
        case MYSQL_TYPE_GEOMETRY: return "GEOMETRY";
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_VAR_STRING: return binary ? "VARBINARY" : "VARCHAR";
        case MYSQL_TYPE_STRING:
            // ENUM and SET columns can arrive as plain strings, recognisable by their flags, so
            // these are checked before the character set.
            if (flags & ENUM_FLAG) return "ENUM";
            if (flags & SET_FLAG) return "SET";
            return binary ? "BINARY" : "CHAR";
        case MYSQL_TYPE_TINY_BLOB: return binary ? "TINYBLOB" : "TINYTEXT";
        case MYSQL_TYPE_MEDIUM_BLOB: return binary ? "MEDIUMBLOB" : "MEDIUMTEXT";
        case MYSQL_TYPE_LONG_BLOB: return binary ? "LONGBLOB" : "LONGTEXT";
        case MYSQL_TYPE_BLOB: return binary ? "BLOB" : "TEXT";
        default: return "UNKNOWN";
    }
    return (flags & UNSIGNED_FLAG) ? "UNSIGNED " + name : name;
}

std::unique_ptr<Session> openMySql(const ServerSettings& s) {
    initLibrary();
    MYSQL* m = mysql_init(nullptr);
    if (!m) throw DatabaseError("out of memory");
    unsigned protocol = MYSQL_PROTOCOL_TCP;  // "localhost" must not mean the local socket
    // Options take effect at connect time and so must be set before mysql_real_connect.
    mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const char* host = s.host.empty() ? "localhost" : s.host.c_str();
    // Null connects without a default database.
    const char* db = s.db.empty() ? nullptr : s.db.c_str();
    if (!mysql_real_connect(m, host, s.user.c_str(), s.password.c_str(), db, s.port, nullptr, 0)) {
        // Copied first, because the text belongs to the handle that mysql_close frees.
        std::string message = mysql_error(m);
        mysql_close(m);
        throw DatabaseError(message.empty() ? "connection failed" : message);
    }
    // The session takes over the handle and closes it from here on.
    return std::make_unique<MySqlSession>(m);
}

}  // namespace bridge::database
