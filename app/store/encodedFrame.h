#pragma once

#include "store/value.h"

#include <cstdint>
#include <vector>

namespace tuvek::store {

class TypeRegistry;

// A frame encoded ahead of its put, on any thread: the intake encodes an
// invoice where it parses it, so the event loop only writes the bytes.
struct EncodedFrame {
    Key key;
    std::vector<std::uint8_t> bytes;
    const TypeRegistry* registry = nullptr;  // whose codecs wrote it
};

// Encodes `value` under `key` exactly as Box::put would. Reads nothing but
// `registry` (filled at start-up), so it runs on any thread; the value must
// not change until the frame is stored. Throws StoreError as put does.
EncodedFrame encodeFrame(const TypeRegistry& registry, const Key& key, const Value& value);

}  // namespace tuvek::store
