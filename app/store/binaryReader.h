#pragma once

#include "store/value.h"

#include <cstdint>
#include <span>
#include <string>

namespace tuvek::store {

class TypeRegistry;

// Reads the store's encodings from a byte span (one frame's key and value).
// Every read that runs past the end throws StoreError("Not enough bytes
// available."); undecodable contents throw StoreError with the reason.
class BinaryReader {
public:
    BinaryReader(std::span<const std::uint8_t> data, const TypeRegistry& registry)
        : data_(data), registry_(registry) {}

    std::size_t remaining() const { return data_.size() - pos_; }
    std::size_t position() const { return pos_; }

    std::uint8_t readByte();
    std::uint32_t readUint32();
    double readDouble();
    std::span<const std::uint8_t> readBytes(std::size_t n);

    std::int64_t readIntBody();  // type 1 body
    std::string readTextBody();  // type 4 body
    DateTime readDateBody(bool withUtcFlag);
    Key readKey();
    Value readValue();

    const TypeRegistry& registry() const { return registry_; }

private:
    void need(std::size_t n) const;
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    const TypeRegistry& registry_;
};

}  // namespace tuvek::store
