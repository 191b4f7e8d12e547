// Turns the rows of a result into the JSON list of row objects that execute
// answers: one key per column name in byte order, the later of two columns of
// one name winning, each value in the kind its type name selects.
#pragma once

#include "database/queryTypes.h"

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

enum class ColumnKind { Int32, Int64, Float64, Bool, Text };

// Exact, case-sensitive match on the upper-case type name; anything unknown is text.
ColumnKind columnKindFor(std::string_view typeName);

// A value that does not fit its column's kind ("abc" in an INT column).
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RowWriter {
public:
    explicit RowWriter(std::vector<database::Column> columns);

    // Appends one row; throws ReadError. cells.size() must equal the column count.
    void add(std::span<const database::Cell> cells);

    std::size_t rowCount() const { return rows_; }

    // The JSON list of row objects, or "null" when no row came.
    std::string take();

private:
    struct Slot {
        std::size_t index;
        std::string key;  // the escaped name with its colon, ready to append
    };

    void appendValue(std::size_t column, const database::Cell& cell, bool write);

    std::vector<database::Column> columns_;
    std::vector<ColumnKind> kinds_;
    std::vector<Slot> written_;         // in byte order of the names
    std::vector<std::size_t> shadowed_; // earlier columns of a repeated name: read, not written
    std::string out_;
    std::size_t rows_ = 0;
};

}  // namespace bridge
