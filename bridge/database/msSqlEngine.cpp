/*
 * Runs SQL on a db-lib connection and feeds the answer to a ResultSink, column descriptions first
 * and then rows. openMsSql sets up the library, logs in and wraps the DBPROCESS in a session,
 * whose run() sends plain text or an sp_executesql call and then reads the results. Errors take a
 * side path: the db-lib handlers store the first message in a Messages buffer, and the calling
 * code throws it as DatabaseError once the db-lib call has returned. The declaration text and the
 * parameters sent must agree in name and type.
 */
#include "database/msSqlEngine.h"

#include "database/socketCheck.h"
#include "database/valueText.h"

#include <sybfront.h>
#include <sybdb.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace bridge::database {
namespace {

// TDS server types not named in sybdb.h.
constexpr int kUniqueIdentifier = 36;
constexpr int kVariant = 98;
constexpr int kBigVarBinary = 165;
constexpr int kBigVarChar = 167;
constexpr int kBigBinary = 173;
constexpr int kBigChar = 175;
constexpr int kNVarChar = 231;
constexpr int kNChar = 239;
constexpr int kUserDefined = 240;
constexpr int kXml = 241;

// db-lib reports errors through process-wide handlers. Each session points its
// DBPROCESS at its own buffer; while a connection is being opened there is no
// session yet, so the opening thread lends one.
struct Messages {
    std::string error;
};
// Thread-local, so that two threads connecting at once each collect their own login errors.
thread_local Messages* openingMessages = nullptr;

// Prefers the session's own buffer and falls back to the one lent by an opening thread. The result
// is null when neither exists, and the handlers then drop the message.
Messages* messagesOf(DBPROCESS* p) {
    if (p) {
        if (auto* m = reinterpret_cast<Messages*>(dbgetuserdata(p))) return m;
    }
    return openingMessages;
}

// Keeps the first error, since later ones tend to be its consequences, and appends the operating
// system's text in parentheses when there is one. It stores instead of throwing because its caller
// is C code; INT_CANCEL makes the db-lib call report failure, and the session throws from there.
int onError(DBPROCESS* p, int, int dberr, int oserr, char* dberrstr, char* oserrstr) {
    // SYBESMSG only says that the server sent a message; onMessage has its text.
    if (dberr != SYBESMSG) {
        Messages* m = messagesOf(p);
        if (m && m->error.empty()) {
            m->error = dberrstr ? dberrstr : "db-library error " + std::to_string(dberr);
            if (oserr > 0 && oserrstr && *oserrstr) m->error += std::string(" (") + oserrstr + ")";
        }
    }
    // Never let db-lib end the process.
    return INT_CANCEL;
}

int onMessage(DBPROCESS* p, DBINT number, int, int severity, char* text, char*, char*, int) {
    if (severity <= 10) return 0;  // information such as "Changed database context"
    Messages* m = messagesOf(p);
    // As in onError, the first message stays. It may arrive without the db-lib call returning
    // FAIL, which is why run() looks at the buffer again at its end.
    if (m && m->error.empty()) m->error = text ? text : "server message " + std::to_string(number);
    return 0;
}

// The handlers are process-wide, so they are installed once, before the first login is made.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        dbinit();
        dberrhandle(onError);
        dbmsghandle(onMessage);
    });
}

// db-lib counts months from 0 here, so January arrives as 0 and leaves as 1. The last field stays
// empty because these values carry no UTC offset.
CivilTime civil(const DBDATEREC2& d) {
    return CivilTime{d.dateyear, d.datemonth + 1, d.datedmonth, d.datehour, d.dateminute, d.datesecond,
                     static_cast<std::uint32_t>(d.datensecond), std::nullopt};
}

// Copies the bytes because a column's data need not be aligned for T. T must have the size of the
// column's type.
template <typename T>
T load(const BYTE* data) {
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

class MsSqlSession final : public Session {
public:
    // The DBPROCESS keeps a pointer to messages_, so a session must stay at one address for as
    // long as the connection is open.
    explicit MsSqlSession(DBPROCESS* p) : p_(p) { dbsetuserdata(p_, reinterpret_cast<BYTE*>(&messages_)); }
    ~MsSqlSession() override {
        // Detached before closing, so a message raised by dbclose cannot reach the buffer of a
        // session being destroyed.
        dbsetuserdata(p_, nullptr);
        dbclose(p_);
    }

    // Checks db-lib's own flag first, then the socket; a state other than Quiet counts as not
    // alive.
    bool alive() override {
        return !DBDEAD(p_) && idleSocketState(dbiordesc(p_)) == IdleSocket::Quiet;
    }

    bool broken() const override { return DBDEAD(p_); }

    // Sends the statement, hands the first result set with columns to the sink and reads the
    // others to their end. Errors can come after rows were delivered, so a sink may have seen part
    // or all of an answer when this throws.
    void run(const std::string& query, std::span<const SqlValue> args, ResultSink& sink) override {
        messages_.error.clear();
        RETCODE rc;
        if (args.empty()) {
            // dbcmd appends to the command buffer, so text left by an earlier failed run would
            // otherwise be sent in front of this query.
            dbfreebuf(p_);
            rc = dbcmd(p_, query.c_str());
            if (rc == SUCCEED) rc = dbsqlexec(p_);
        } else {
            rc = sendExecuteSql(query, args);
            // dbrpcsend does not wait for the server; dbsqlok does, and reports whether the call
            // was accepted. On the text path dbsqlexec does both.
            if (rc == SUCCEED) rc = dbsqlok(p_);
        }
        if (rc == FAIL) fail();

        bool delivered = false;
        try {
            while ((rc = dbresults(p_)) != NO_MORE_RESULTS) {
                if (rc == FAIL) fail();
                // The first result set with columns is the answer; the rest are read and dropped.
                if (!delivered && dbnumcols(p_) > 0) {
                    delivered = true;
                    deliver(sink);
                } else {
                    for (;;) {
                        // The rows of a result set have to be read before dbresults can move on to
                        // the next one.
                        const STATUS r = dbnextrow(p_);
                        if (r == NO_MORE_ROWS) break;
                        if (r == FAIL) fail();
                    }
                }
            }
        } catch (...) {
            // Drops what is still unread, so that the connection can take another command. This
            // also covers exceptions thrown by the sink. The error text is already in the
            // exception, so messages raised by the cancel do not replace it.
            if (!DBDEAD(p_)) dbcancel(p_);
            throw;
        }
        // An error can be reported by message alone while each call still succeeds; without this
        // check such a run would look successful.
        if (!messages_.error.empty()) fail();
    }

private:
    // Moves the collected text into the exception and empties the buffer, with a general text when
    // no handler left one.
    [[noreturn]] void fail() {
        std::string message = messages_.error.empty() ? "SQL Server request failed" : messages_.error;
        messages_.error.clear();
        throw DatabaseError(message);
    }

    // Builds the call as @stmt, @params and then one named parameter per argument. For the
    // arguments 7 and "a" the declaration is "@p1 bigint, @p2 nvarchar(max)", and @p1 and @p2
    // follow with their values. Returns FAIL instead of throwing, so run() raises the error for
    // both ways of sending.
    RETCODE sendExecuteSql(const std::string& query, std::span<const SqlValue> args) {
        const std::string declaration = msSqlParameterDeclaration(args);
        // db-lib keeps pointers to the values until dbrpcsend: nothing here may move.
        std::vector<std::string> names(args.size());
        // These vectors get their full size here, because growing one later would move elements
        // whose addresses db-lib already holds.
        std::vector<std::string> texts(args.size());
        std::vector<DBBIGINT> integers(args.size());
        std::vector<DBFLT8> reals(args.size());
        std::vector<DBBIT> bits(args.size());

        // Adds an input parameter by pointer and explicit byte length, so value must live until
        // the send. The const_cast only fits db-lib's signature; an input value is not written to.
        auto text = [this](const char* name, const std::string& value) {
            return dbrpcparam(p_, name, 0, SYBVARCHAR, -1, static_cast<DBINT>(value.size()),
                              reinterpret_cast<BYTE*>(const_cast<char*>(value.data())));
        };
        // A send that failed earlier may have left its call behind; db-lib refuses a second one of the same name.
        dbrpcinit(p_, "", DBRPCRESET);
        if (dbrpcinit(p_, "sp_executesql", 0) == FAIL) return FAIL;
        if (text("@stmt", query) == FAIL || text("@params", declaration) == FAIL) return FAIL;
        for (std::size_t i = 0; i < args.size(); ++i) {
            names[i] = "@p" + std::to_string(i + 1);
            const char* name = names[i].c_str();
            const SqlValue& v = args[i];
            // Stays SUCCEED for an empty string, which adds no parameter. Parameters are matched
            // by name, so leaving out @p2 does not shift @p3.
            RETCODE rc = SUCCEED;
            if (std::holds_alternative<std::nullptr_t>(v)) {
                // Length 0 with a null pointer sends NULL.
                rc = dbrpcparam(p_, name, 0, SYBVARCHAR, 0, 0, nullptr);
            } else if (auto* b = std::get_if<bool>(&v)) {
                bits[i] = *b ? 1 : 0;
                rc = dbrpcparam(p_, name, 0, SYBBIT, -1, -1, &bits[i]);
            } else if (auto* n = std::get_if<std::int64_t>(&v)) {
                integers[i] = *n;
                rc = dbrpcparam(p_, name, 0, SYBINT8, -1, -1, reinterpret_cast<BYTE*>(&integers[i]));
            } else if (auto* u = std::get_if<std::uint64_t>(&v)) {
                texts[i] = std::to_string(*u);  // declared decimal(20,0); the server converts the text
                rc = text(name, texts[i]);
            } else if (auto* d = std::get_if<double>(&v)) {
                reals[i] = *d;
                rc = dbrpcparam(p_, name, 0, SYBFLT8, -1, -1, reinterpret_cast<BYTE*>(&reals[i]));
            } else if (const auto& s = std::get<std::string>(v); !s.empty()) {
                rc = text(name, s);
            }
            if (rc == FAIL) {
                // Discards the half-built call, so its parameters do not linger in the DBPROCESS.
                dbrpcinit(p_, "", DBRPCRESET);
                return FAIL;
            }
        }
        return dbrpcsend(p_);
    }

    // Announces the columns once, even when no row follows, then passes one row at a time. The
    // same cells and texts are reused for each row, and db-lib's row data changes with the next
    // dbnextrow, so a sink should be done with a row when row() returns.
    void deliver(ResultSink& sink) {
        const int count = dbnumcols(p_);
        std::vector<Column> columns;
        std::vector<int> types;
        // db-lib numbers columns from 1 and the vectors from 0: column 1 uses index 0.
        for (int c = 1; c <= count; ++c) {
            const char* name = dbcolname(p_, c);
            DBCOL2 info{};
            // Tells db-lib that the larger DBCOL2 stands behind the DBCOL pointer, so that it
            // fills in the server type fields.
            info.SizeOfStruct = sizeof(DBCOL2);
            // Two types are kept apart. The one from dbcoltype describes the bytes in the row and
            // steers read(); the server's type, when known, is used for the column's name.
            const int columnType = dbcoltype(p_, c);
            int serverType = columnType;
            int size = dbcollen(p_, c);
            if (dbcolinfo(p_, CI_REGULAR, c, 0, reinterpret_cast<DBCOL*>(&info)) == SUCCEED && info.ServerType != 0) {
                serverType = info.ServerType;
                size = info.ServerMaxLength;
            }
            columns.push_back({name ? name : "", msSqlTypeName(serverType, size)});
            types.push_back(columnType);
        }
        sink.columns(std::move(columns));

        std::vector<Cell> cells(static_cast<std::size_t>(count));
        std::vector<std::string> texts(static_cast<std::size_t>(count));
        for (;;) {
            const STATUS r = dbnextrow(p_);
            if (r == NO_MORE_ROWS) break;
            if (r == FAIL) fail();
            if (r != REG_ROW) continue;  // compute rows are not part of the answer
            for (int c = 1; c <= count; ++c) {
                const auto i = static_cast<std::size_t>(c - 1);
                cells[i] = read(c, types[i], texts[i]);
            }
            sink.row(cells);
        }
    }

    // Turns one value of the current row into a cell. Where text has to be made, it is put in the
    // caller's string, which belongs to this column, so other columns of the row do not overwrite
    // it.
    Cell read(int column, int type, std::string& text) {
        const BYTE* data = dbdata(p_, column);
        // Checked first: a null pointer means SQL NULL, and the loads below would read through it.
        if (!data) return Cell::null();
        const auto len = static_cast<std::size_t>(dbdatlen(p_, column));
        switch (type) {
            case SYBINT1: return Cell::ofInt(load<DBTINYINT>(data));
            case SYBINT2: return Cell::ofInt(load<DBSMALLINT>(data));
            case SYBINT4: return Cell::ofInt(load<DBINT>(data));
            case SYBINT8: return Cell::ofInt(load<DBBIGINT>(data));
            case SYBFLT8: return Cell::ofDouble(load<DBFLT8>(data));
            // Widened to double, the float 0.1 would read 0.10000000149011612, so it goes out as
            // text made from the float itself.
            case SYBREAL: text = shortestFloat(load<DBREAL>(data)); return Cell::ofText(text);
            case SYBBIT: return Cell::ofBool(load<DBBIT>(data) != 0);
            case SYBCHAR:
            case SYBVARCHAR:
            case SYBTEXT:
            case SYBNTEXT:
            case SYBBINARY:
            case SYBVARBINARY:
            case SYBIMAGE: return Cell::ofText(std::string_view(reinterpret_cast<const char*>(data), len));
            case SYBDATETIME:
            case SYBDATETIME4:
            case SYBMSDATE:
            case SYBMSDATETIME2:
            case SYBMSTIME: {
                DBDATEREC2 d{};
                if (dbanydatecrack(p_, &d, type, data) == SUCCEED) {
                    if (type == SYBMSTIME) {
                        text = clockText(false, static_cast<unsigned>(d.datehour), static_cast<unsigned>(d.dateminute),
                                         static_cast<unsigned>(d.datesecond), static_cast<std::uint32_t>(d.datensecond));
                        return Cell::ofText(text);
                    }
                    // When the value cannot be cracked or has no RFC 3339 form, control goes on to
                    // the general conversion below.
                    if (auto t = rfc3339(civil(d))) {
                        text = std::move(*t);
                        return Cell::ofText(text);
                    }
                }
                break;
            }
            default: break;
        }
        // Decimals, money, identifiers, datetimeoffset: db-lib's own text form.
        char buf[256];
        const DBINT n = dbconvert(p_, type, data, static_cast<DBINT>(len), SYBCHAR, reinterpret_cast<BYTE*>(buf),
                                  static_cast<DBINT>(sizeof buf - 1));
        // A negative count means that db-lib has no conversion or the text did not fit; the raw
        // bytes are passed on instead.
        if (n < 0) return Cell::ofText(std::string_view(reinterpret_cast<const char*>(data), len));
        // The converted text can be padded, so trailing blanks and zero bytes are removed: "12.50
        // " becomes "12.50".
        text.assign(buf, static_cast<std::size_t>(n));
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
        return Cell::ofText(text);
    }

    DBPROCESS* p_;
    Messages messages_;
};

}  // namespace

// Names and types must match what sendExecuteSql sends. An unsigned value is declared
// decimal(20,0) because 18446744073709551615 has 20 digits and exceeds bigint. For null, true and
// an empty string the result is "@p1 nvarchar(1), @p2 bit, @p3 nvarchar(max) = N''".
std::string msSqlParameterDeclaration(std::span<const SqlValue> args) {
    struct Visitor {
        std::string operator()(std::nullptr_t) const { return "nvarchar(1)"; }
        std::string operator()(bool) const { return "bit"; }
        std::string operator()(std::int64_t) const { return "bigint"; }
        std::string operator()(std::uint64_t) const { return "decimal(20,0)"; }
        std::string operator()(double) const { return "float"; }
        std::string operator()(const std::string& s) const { return s.empty() ? "nvarchar(max) = N''" : "nvarchar(max)"; }
    };
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        out += "@p" + std::to_string(i + 1) + " " + std::visit(Visitor{}, args[i]);
    }
    return out;
}

std::string msSqlTypeName(int serverType, int size) {
    switch (serverType) {
        case SYBINT1: return "TINYINT";
        case SYBINT2: return "SMALLINT";
        case SYBINT4: return "INT";
        case SYBINT8: return "BIGINT";
        // The nullable types share one code for several widths, so the size decides; sizes other
        // than 1, 2 and 4 count as BIGINT.
        case SYBINTN:
            switch (size) {
                case 1: return "TINYINT";
                case 2: return "SMALLINT";
                case 4: return "INT";
                default: return "BIGINT";
            }
        case SYBBIT:
        case SYBBITN: return "BIT";
        case SYBFLT8: return "FLOAT";
        case SYBREAL: return "REAL";
        case SYBFLTN: return size == 4 ? "REAL" : "FLOAT";
        case SYBMONEY: return "MONEY";
        case SYBMONEY4: return "SMALLMONEY";
        case SYBMONEYN: return size == 4 ? "SMALLMONEY" : "MONEY";
        case SYBDECIMAL: return "DECIMAL";
        case SYBNUMERIC: return "NUMERIC";
        case SYBDATETIME: return "DATETIME";
        case SYBDATETIME4: return "SMALLDATETIME";
        case SYBDATETIMN: return size == 4 ? "SMALLDATETIME" : "DATETIME";
        case SYBMSDATE: return "DATE";
        case SYBMSTIME: return "TIME";
        case SYBMSDATETIME2: return "DATETIME2";
        case SYBMSDATETIMEOFFSET: return "DATETIMEOFFSET";
        case SYBCHAR:
        case kBigChar: return "CHAR";
        case SYBVARCHAR:
        case kBigVarChar: return "VARCHAR";
        case kNChar: return "NCHAR";
        case SYBNVARCHAR:
        case kNVarChar: return "NVARCHAR";
        case SYBTEXT: return "TEXT";
        case SYBNTEXT: return "NTEXT";
        case SYBBINARY:
        case kBigBinary: return "BINARY";
        case SYBVARBINARY:
        case kBigVarBinary: return "VARBINARY";
        case SYBIMAGE: return "IMAGE";
        case kUniqueIdentifier: return "UNIQUEIDENTIFIER";
        case kVariant: return "SQL_VARIANT";
        case kXml: return "XML";
        case kUserDefined: return "UDT";
        default: return "UNKNOWN";
    }
}

// Errors before the session exists are collected in a local buffer that the handlers reach through
// openingMessages.
std::unique_ptr<Session> openMsSql(const ServerSettings& s) {
    initLibrary();
    Messages messages;
    openingMessages = &messages;
    // Clears the pointer on return and on throw alike. It is declared after messages and so
    // destroyed before it, which keeps the pointer from outliving its target.
    struct Restore {
        ~Restore() { openingMessages = nullptr; }
    } restore;

    LOGINREC* login = dblogin();
    if (!login) throw DatabaseError("out of memory");
    DBSETLUSER(login, s.user.c_str());
    DBSETLPWD(login, s.password.c_str());
    DBSETLAPP(login, "tuvek-bridge");
    DBSETLCHARSET(login, "UTF-8");
    if (!s.db.empty()) DBSETLDBNAME(login, s.db.c_str());
    // An empty host with port 1433 gives "localhost:1433".
    const std::string server = (s.host.empty() ? std::string("localhost") : s.host) + ":" + std::to_string(s.port);
    DBPROCESS* p = dbopen(login, server.c_str());
    // Freed before the result is checked, so a failed connection releases it too.
    dbloginfree(login);
    if (!p) throw DatabaseError(messages.error.empty() ? "cannot connect to SQL Server" : messages.error);
    // From here on errors go to the session's own buffer, and the session closes the connection if
    // the next statement throws.
    auto session = std::make_unique<MsSqlSession>(p);
    // The default text size would cut long text and ntext values short.
    struct Ignore final : ResultSink {
        void columns(std::vector<Column>) override {}
        void row(std::span<const Cell>) override {}
    } ignore;
    session->run("SET TEXTSIZE 2147483647", {}, ignore);
    return session;
}

}  // namespace bridge::database
