/*
 * Builds the JSON list of one result's rows, an object for each row, in a single string. The
 * constructor fixes the kind of each column and the order of the keys; add then appends a row,
 * reading each cell by its column's kind, and take closes the list and hands it over. A cell that
 * does not fit its kind throws ReadError, and its row leaves no trace in the text. add needs the
 * cells in column order, one for each column.
 */
#include "rowWriter.h"

#include "database/valueText.h"
#include "jsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

namespace bridge {

using database::Cell;

// The match is exact, capitals included. Any other name gives Text, whose values are written as
// JSON strings, so a type not listed here is still read without failing.
ColumnKind columnKindFor(std::string_view typeName) {
    if (typeName == "INT" || typeName == "TINYINT" || typeName == "SMALLINT" || typeName == "MEDIUMINT")
        return ColumnKind::Int32;
    if (typeName == "BIGINT") return ColumnKind::Int64;
    if (typeName == "DOUBLE") return ColumnKind::Float64;
    if (typeName == "BOOL") return ColumnKind::Bool;
    return ColumnKind::Text;
}

namespace {

template <typename T>
void appendNumber(std::string& out, T v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

[[noreturn]] void fail(const database::Column& column, std::string_view what) {
    std::string message = "cannot read column \"" + column.name + "\" (" + column.typeName + "): ";
    message.append(what);
    throw ReadError(message);
}

// Error messages show at most 64 bytes of a value, so a large cell cannot swell them.
std::string quoted(std::string_view s) { return "\"" + std::string(s.substr(0, 64)) + "\""; }

// The whole text must be a decimal number of type T, an optional sign first.
template <typename T>
bool parseNumber(std::string_view s, T& v) {
    // from_chars takes a minus sign but no plus, so one plus is removed first. It also stops
    // quietly at the first character that does not belong; comparing res.ptr with the end refuses
    // "12abc".
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && res.ec == std::errc() && res.ptr == s.data() + s.size();
}

std::int64_t readInteger(const database::Column& column, const Cell& cell, std::int64_t lo, std::int64_t hi) {
    std::int64_t v = 0;
    switch (cell.type) {
        // NULL becomes 0, as it becomes false or an empty string for other kinds, so the client
        // cannot tell it from a real zero.
        case Cell::Type::Null: return 0;
        case Cell::Type::Int: v = cell.i; break;
        case Cell::Type::UInt:
            // Compared as unsigned before the cast, since a value above INT64_MAX would turn
            // negative and pass a signed test against hi.
            if (cell.u > static_cast<std::uint64_t>(hi)) fail(column, std::to_string(cell.u) + " is out of range");
            return static_cast<std::int64_t>(cell.u);
        case Cell::Type::Bool: v = cell.b ? 1 : 0; break;
        case Cell::Type::Double:
            // The bounds are -2^63, included, and 2^63, excluded, which is the first double too
            // large for the cast below. NaN fails the comparison with its own trunc, and
            // infinities fail the bounds.
            if (!(std::trunc(cell.d) == cell.d && cell.d >= -9.2233720368547758e18 && cell.d < 9.2233720368547758e18))
                fail(column, database::shortestDouble(cell.d) + " is not a whole number");
            v = static_cast<std::int64_t>(cell.d);
            break;
        case Cell::Type::Text:
            if (!parseNumber(cell.text, v)) fail(column, quoted(cell.text) + " is not an integer");
            break;
    }
    if (v < lo || v > hi) fail(column, std::to_string(v) + " is out of range");
    return v;
}

}  // namespace

RowWriter::RowWriter(std::vector<database::Column> columns) : columns_(std::move(columns)) {
    kinds_.reserve(columns_.size());
    for (const auto& c : columns_) kinds_.push_back(columnKindFor(c.typeName));
    // std::map orders by bytes; a later column of the same name replaces the earlier one.
    std::map<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // For columns id, name, id the second id takes over: shadowed_ gets 0, and byName ends
        // with id at 2 and name at 1.
        auto [it, inserted] = byName.try_emplace(columns_[i].name, i);
        if (!inserted) {
            shadowed_.push_back(it->second);
            it->second = i;
        }
    }
    for (const auto& [name, index] : byName) {
        Slot slot{index, {}};
        // The key is escaped once here and reused, colon included, for each row.
        appendJsonString(slot.key, name);
        slot.key.push_back(':');
        written_.push_back(std::move(slot));
    }
}

// With write false the cell is only read, so a value that does not fit still fails the row
// although a later column hides it. Text returns at once in that case, as none of its conversions
// calls fail.
void RowWriter::appendValue(std::size_t column, const Cell& cell, bool write) {
    const auto& col = columns_[column];
    switch (kinds_[column]) {
        case ColumnKind::Int32: {
            auto v = readInteger(col, cell, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
            if (write) appendNumber(out_, v);
            return;
        }
        case ColumnKind::Int64: {
            auto v = readInteger(col, cell, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max());
            if (write) appendNumber(out_, v);
            return;
        }
        case ColumnKind::Float64: {
            double v = 0;
            switch (cell.type) {
                case Cell::Type::Null: break;
                case Cell::Type::Double: v = cell.d; break;
                case Cell::Type::Int: v = static_cast<double>(cell.i); break;
                case Cell::Type::UInt: v = static_cast<double>(cell.u); break;
                case Cell::Type::Text:
                    // from_chars also accepts "nan" and "inf"; such text passes here and is
                    // written as null below.
                    if (!parseNumber(cell.text, v)) fail(col, quoted(cell.text) + " is not a number");
                    break;
                case Cell::Type::Bool: fail(col, "a boolean is not a number");
            }
            if (!write) return;
            // JSON has no NaN or infinity.
            if (std::isfinite(v)) out_.append(database::shortestDouble(v));
            else out_.append("null");
            return;
        }
        case ColumnKind::Bool: {
            bool v = false;
            switch (cell.type) {
                case Cell::Type::Null: break;
                case Cell::Type::Bool: v = cell.b; break;
                case Cell::Type::Int:
                    if (cell.i != 0 && cell.i != 1) fail(col, std::to_string(cell.i) + " is not a boolean");
                    v = cell.i == 1;
                    break;
                case Cell::Type::UInt: fail(col, std::to_string(cell.u) + " is not a boolean");
                case Cell::Type::Text: {
                    const auto t = cell.text;
                    if (t == "t" || t == "true" || t == "1" || t == "TRUE" || t == "T" || t == "True") v = true;
                    else if (t == "f" || t == "false" || t == "0" || t == "FALSE" || t == "F" || t == "False") v = false;
                    else fail(col, quoted(t) + " is not a boolean");
                    break;
                }
                case Cell::Type::Double: fail(col, "a number is not a boolean");
            }
            if (write) out_.append(v ? "true" : "false");
            return;
        }
        case ColumnKind::Text: {
            if (!write) return;
            switch (cell.type) {
                case Cell::Type::Null: out_.append("\"\""); break;
                case Cell::Type::Text: appendJsonString(out_, cell.text); break;
                case Cell::Type::Int: out_.push_back('"'); appendNumber(out_, cell.i); out_.push_back('"'); break;
                case Cell::Type::UInt: out_.push_back('"'); appendNumber(out_, cell.u); out_.push_back('"'); break;
                case Cell::Type::Double: appendJsonString(out_, database::shortestDouble(cell.d)); break;
                case Cell::Type::Bool: out_.append(cell.b ? "\"true\"" : "\"false\""); break;
            }
            return;
        }
    }
}

void RowWriter::add(std::span<const Cell> cells) {
    // The length before this row, to which a failure cuts the text back. rows_ is raised only at
    // the end, so after a failed first row the next one still opens the list.
    const std::size_t mark = out_.size();
    try {
        out_.push_back(rows_ == 0 ? '[' : ',');
        out_.push_back('{');
        bool first = true;
        for (const auto& slot : written_) {
            if (!first) out_.push_back(',');
            first = false;
            out_.append(slot.key);
            appendValue(slot.index, cells[slot.index], true);
        }
        out_.push_back('}');
        for (std::size_t index : shadowed_) appendValue(index, cells[index], false);
    } catch (...) {
        out_.resize(mark);
        throw;
    }
    ++rows_;
}

std::string RowWriter::take() {
    // The opening bracket comes with the first row, so without rows there is nothing to close, and
    // the result is null rather than an empty list.
    if (rows_ == 0) return "null";
    out_.push_back(']');
    rows_ = 0;
    return std::move(out_);
}

}  // namespace bridge
