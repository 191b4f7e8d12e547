#pragma once

#include "store/value.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tuvek::store {

class TypeRegistry;

// Appends the store's encodings to a byte buffer. Every write checks that the
// value can be read back (valid UTF-8, integers and dates in range, registered
// record classes) and throws StoreError otherwise, so a bad value never reaches
// a file.
class BinaryWriter {
public:
    BinaryWriter(std::vector<std::uint8_t>& buffer, const TypeRegistry& registry)
        : out_(buffer), registry_(registry) {}

    void writeByte(std::uint8_t b) { out_.push_back(b); }
    void writeUint32(std::uint32_t v);
    void writeDouble(double v);
    void writeBytes(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

    void writeIntBody(std::int64_t v);        // type 1 body: as a double
    void writeTextBody(std::string_view text);  // u32 byte count + UTF-8
    void writeDateBody(const DateTime& t);      // type 18 body: ms as double + UTC flag
    void writeKey(const Key& key);              // marker + key, as in a frame
    void writeValue(const Value& value);        // type byte + body

    const TypeRegistry& registry() const { return registry_; }
    std::size_t size() const { return out_.size(); }

private:
    std::vector<std::uint8_t>& out_;
    const TypeRegistry& registry_;
};

}  // namespace tuvek::store
