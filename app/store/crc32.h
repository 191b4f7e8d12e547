#pragma once

#include <cstddef>
#include <cstdint>

namespace tuvek::store {

// CRC-32 of ISO 3309 / ITU-T V.42 (zlib's): reflected, initial all ones, final
// complement. Uses carry-less multiplication where the CPU has it, since a box
// is checksummed whole every time it opens.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n);

}  // namespace tuvek::store
