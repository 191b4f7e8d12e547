// Values that cross between the handlers and the engines: bound arguments,
// result columns and the cells of one row.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bridge::database {

// One bound argument. JSON integers stay integers; uint64_t holds only values above INT64_MAX.
using SqlValue = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string>;

struct Column {
    std::string name;      // as the driver reports it
    std::string typeName;  // upper case, as the engine names the type
};

// One value of a row as the engine delivers it. Text points into the engine's
// buffers and stays valid only until the sink returns.
struct Cell {
    enum class Type : std::uint8_t { Null, Text, Int, UInt, Double, Bool };
    Type type = Type::Null;
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
        bool b;
    };
    std::string_view text;

    Cell() : i(0) {}
    static Cell null() { return {}; }
    static Cell ofText(std::string_view s) { Cell c; c.type = Type::Text; c.text = s; return c; }
    static Cell ofInt(std::int64_t v) { Cell c; c.type = Type::Int; c.i = v; return c; }
    static Cell ofUInt(std::uint64_t v) { Cell c; c.type = Type::UInt; c.u = v; return c; }
    static Cell ofDouble(double v) { Cell c; c.type = Type::Double; c.d = v; return c; }
    static Cell ofBool(bool v) { Cell c; c.type = Type::Bool; c.b = v; return c; }
};

// Receives one statement's result. columns() comes once, before any row, and
// only for statements that produce a result set.
class ResultSink {
public:
    virtual ~ResultSink() = default;
    virtual void columns(std::vector<Column> columns) = 0;
    virtual void row(std::span<const Cell> cells) = 0;
};

// A failure of the driver or the server; what() is the text answered to the caller.
// notSent: the connection was dead before the statement reached the server, so
// running it again on a fresh connection cannot run it twice.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string& message, bool notSent = false)
        : std::runtime_error(message), notSent_(notSent) {}
    bool notSent() const { return notSent_; }

private:
    bool notSent_;
};

}  // namespace bridge::database
