#pragma once

// The values a box holds: keys, plain values, and records of the application's
// classes (written by registered codecs).

#include "store/frameFormat.h"

#include <compare>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tuvek::store {

class Box;
class Record;

// An instant with microsecond resolution and whether it is meant as UTC or
// local time. The store keeps whole milliseconds of it.
struct DateTime {
    std::int64_t micros = 0;  // since 1970-01-01T00:00:00Z
    bool isUtc = false;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A big integer kept as its decimal text.
struct BigInt {
    std::string digits;
    friend bool operator==(const BigInt&, const BigInt&) = default;
};

// A key: an integer 0..4294967295 or a text. Range and encoding limits of text
// keys (at most 255 UTF-8 bytes) are checked when a box uses the key.
class Key {
public:
    Key() : v_(std::uint32_t{0}) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Key(T value) : v_(std::uint32_t{0}) {  // NOLINT: implicit by design
        if (std::cmp_less(value, 0) || std::cmp_greater(value, kMaxIntKey)) rejectInt(std::to_string(value));
        v_ = static_cast<std::uint32_t>(value);
    }
    Key(std::string text) : v_(std::move(text)) {}                          // NOLINT
    Key(std::string_view text) : v_(std::string(text)) {}                   // NOLINT
    Key(const char* text) : v_(std::string(text)) {}                        // NOLINT

    bool isInt() const { return v_.index() == 0; }
    bool isText() const { return v_.index() == 1; }
    std::uint32_t asInt() const { return std::get<0>(v_); }
    const std::string& asText() const { return std::get<1>(v_); }
    std::string toString() const;

    friend bool operator==(const Key&, const Key&) = default;
    // Box order: integers first, ascending; then texts by UTF-16 code units.
    friend std::strong_ordering operator<=>(const Key& a, const Key& b);

private:
    static constexpr std::uint32_t kMaxIntKey = 4'294'967'295u;
    [[noreturn]] static void rejectInt(const std::string& value);
    std::variant<std::uint32_t, std::string> v_;
};

// References to stored records: a box name and keys in it.
struct RefList {
    std::string boxName;
    std::vector<Key> keys;
    friend bool operator==(const RefList&, const RefList&) = default;
};

struct Value;
using ValueList = std::vector<Value>;
using ValueMap = std::vector<std::pair<Value, Value>>;
using ByteList = std::vector<std::uint8_t>;
using IntList = std::vector<std::int64_t>;
using DoubleList = std::vector<double>;
using BoolList = std::vector<bool>;
using TextList = std::vector<std::string>;
using RecordPtr = std::shared_ptr<Record>;

// One value of any kind the store can write. Typed lists (bytes, integers,
// doubles, booleans, texts) are written compactly; ValueList is the general
// list (also for lists of records or lists with absent elements).
struct Value {
    using Variant = std::variant<std::monostate, std::int64_t, double, bool, std::string, ByteList, IntList,
                                 DoubleList, BoolList, TextList, ValueList, ValueMap, RefList, DateTime, BigInt,
                                 RecordPtr>;
    Variant v;

    Value() = default;
    Value(std::nullptr_t) {}                                                      // NOLINT
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T i) : v(static_cast<std::int64_t>(i)) {}                              // NOLINT
    Value(double d) : v(d) {}                                                     // NOLINT
    Value(bool b) : v(b) {}                                                       // NOLINT
    Value(std::string s) : v(std::move(s)) {}                                     // NOLINT
    Value(std::string_view s) : v(std::string(s)) {}                              // NOLINT
    Value(const char* s) : v(std::string(s)) {}                                   // NOLINT
    Value(ByteList x) : v(std::move(x)) {}                                        // NOLINT
    Value(IntList x) : v(std::move(x)) {}                                         // NOLINT
    Value(DoubleList x) : v(std::move(x)) {}                                      // NOLINT
    Value(BoolList x) : v(std::move(x)) {}                                        // NOLINT
    Value(TextList x) : v(std::move(x)) {}                                        // NOLINT
    Value(ValueList x) : v(std::move(x)) {}                                       // NOLINT
    Value(ValueMap x) : v(std::move(x)) {}                                        // NOLINT
    Value(RefList x) : v(std::move(x)) {}                                         // NOLINT
    Value(DateTime x) : v(x) {}                                                   // NOLINT
    Value(BigInt x) : v(std::move(x)) {}                                          // NOLINT
    template <std::derived_from<Record> R>
    Value(std::shared_ptr<R> r) : v(RecordPtr(std::move(r))) {                    // NOLINT
        if (!std::get<RecordPtr>(v)) v = std::monostate{};
    }
    template <class T>
    Value(std::optional<T> o) {                                                   // NOLINT
        if (o) *this = Value(std::move(*o));
    }

    bool isNull() const { return v.index() == 0; }
    template <class T>
    bool is() const { return std::holds_alternative<T>(v); }
    template <class T>
    const T* getIf() const { return std::get_if<T>(&v); }
    template <class T>
    T* getIf() { return std::get_if<T>(&v); }
    // The record held, if it is of class R.
    template <class R>
    std::shared_ptr<R> record() const {
        if (auto p = std::get_if<RecordPtr>(&v)) return std::dynamic_pointer_cast<R>(*p);
        return nullptr;
    }

    // Records compare by identity.
    friend bool operator==(const Value&, const Value&) = default;
};

// The type byte each kind of value is written with; the reader builds each
// kind from this byte. A record's type byte comes from its codec instead, and
// a date without zone (16) is read but never written.
template <class T>
constexpr std::uint8_t typeByteOf() {
    using namespace format;
    if constexpr (std::is_same_v<T, std::monostate>) return kNull;
    else if constexpr (std::is_same_v<T, std::int64_t>) return kInt;
    else if constexpr (std::is_same_v<T, double>) return kDouble;
    else if constexpr (std::is_same_v<T, bool>) return kBool;
    else if constexpr (std::is_same_v<T, std::string>) return kText;
    else if constexpr (std::is_same_v<T, ByteList>) return kByteList;
    else if constexpr (std::is_same_v<T, IntList>) return kIntList;
    else if constexpr (std::is_same_v<T, DoubleList>) return kDoubleList;
    else if constexpr (std::is_same_v<T, BoolList>) return kBoolList;
    else if constexpr (std::is_same_v<T, TextList>) return kTextList;
    else if constexpr (std::is_same_v<T, ValueList>) return kList;
    else if constexpr (std::is_same_v<T, ValueMap>) return kMap;
    else if constexpr (std::is_same_v<T, RefList>) return kRefList;
    else if constexpr (std::is_same_v<T, DateTime>) return kDateTime;
    else if constexpr (std::is_same_v<T, BigInt>) return kBigInt;
    else static_assert(!sizeof(T), "a kind of Value without a type byte");
}

// Base of every record class. A record of a class whose codec is marked bound
// remembers the box and key it was last stored under or read from, while it is
// the value of an entry (records nested in other records are never bound).
class Record : public std::enable_shared_from_this<Record> {
public:
    virtual ~Record();

    bool isInBox() const { return box_ != nullptr; }
    Box* box() const { return box_; }
    const std::optional<Key>& key() const { return key_; }

    // Stores this record again under its box and key.
    // Throws StoreError("This object is currently not in a box.") when unbound.
    void save();

protected:
    Record() = default;
    // Copies are new objects: they are not in any box. Neither can throw, so
    // records held in vectors move, not copy, when a vector grows.
    Record(const Record&) noexcept : std::enable_shared_from_this<Record>() {}
    Record& operator=(const Record&) noexcept { return *this; }

private:
    friend class Box;
    Box* box_ = nullptr;
    std::optional<Key> key_;
};

}  // namespace tuvek::store
