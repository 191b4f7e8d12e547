#pragma once

#include "store/frameFormat.h"
#include "store/value.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace tuvek::store {

class TypeRegistry;

// What checkValue() saw of a value: enough for a codec to tell whether a field
// of a given kind would read, without the value being built.
struct ValueShape {
    enum class Elements : std::uint8_t { none, alike, mixed };

    std::uint8_t type = 0;    // the value's type byte
    // Of a list (type 10): whether its elements share one type byte, and which.
    Elements elements = Elements::none;
    std::uint8_t elementType = 0;
    bool truth = false;       // of a bool (type 3)
    std::uint8_t flags = 0;   // of a record: its codec's index flags

    // A list (type 10) that is empty or whose every element has this type byte.
    bool isListOf(std::uint8_t element) const {
        return type == 10 && (elements == Elements::none || (elements == Elements::alike && elementType == element));
    }
};

// Reads the store's encodings from a byte span (one frame's key and value).
// Every read that runs past the end throws StoreError("Not enough bytes
// available."); undecodable contents throw StoreError with the reason.
class BinaryReader {
public:
    BinaryReader(std::span<const std::uint8_t> data, const TypeRegistry& registry)
        : data_(data), registry_(registry) {}

    std::size_t remaining() const { return data_.size() - pos_; }
    std::size_t position() const { return pos_; }

    // The small reads are inline: opening a box runs them for every value of every frame.
    std::uint8_t readByte() {
        need(1);
        return takeByte();
    }
    std::uint32_t readUint32() {
        need(4);
        const auto* p = data_.data() + pos_;
        pos_ += 4;
        return format::readU32(p);
    }
    double readDouble() {
        need(8);
        return takeDouble();
    }
    std::span<const std::uint8_t> readBytes(std::size_t n) {
        need(n);
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

    std::int64_t readIntBody();  // type 1 body
    Key readKey();
    Value readValue();

    // The same checks as readKey() and readValue(), with the same errors, but
    // nothing is built: a box is checked whole when it opens and its values
    // are built only when they are read.
    void checkKey();
    ValueShape checkValue();

    const TypeRegistry& registry() const { return registry_; }

private:
    // The one decoder of keys and values: reads and checks the bytes and hands
    // what it decoded to the sink, which builds a Key or Value (readKey,
    // readValue) or keeps only what checkValue() reports. Both sinks see the
    // same bytes and the same errors. Sinks are empty: passed by value.
    template <class Sink>
    auto walkKey(Sink sink);
    template <class Sink>
    typename Sink::Result walkValue(Sink sink);

    std::string_view readUtf8(std::size_t n, const char* error);
    DateTime readDateBody(bool withUtcFlag);

    void need(std::size_t n) const {
        if (remaining() < n) notEnoughBytes();
    }
    // For the elements of a list whose bytes need() has already found.
    std::uint8_t takeByte() { return data_[pos_++]; }
    double takeDouble() {
        std::uint64_t bits = 0;
        std::memcpy(&bits, data_.data() + pos_, 8);
        if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);  // stored little-endian
        pos_ += 8;
        return std::bit_cast<double>(bits);
    }
    [[noreturn]] static void notEnoughBytes();
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    const TypeRegistry& registry_;
};

}  // namespace tuvek::store
