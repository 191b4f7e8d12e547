#pragma once

// The layout of a box file and the arithmetic of one frame, shared by every
// writer and reader of frames. A frame: u32 length (whole frame), key, value
// (absent in a deletion), u32 CRC-32 of every byte before the checksum. All
// integers little-endian.

#include "store/crc32.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tuvek::store::format {

inline constexpr std::uint32_t kMinFrameLength = 8;     // length field + checksum
inline constexpr std::size_t kLengthBytes = 4;
inline constexpr std::size_t kChecksumBytes = 4;

inline std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline void writeU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// The checksum a frame of these bytes must end with.
inline std::uint32_t frameChecksum(std::span<const std::uint8_t> frame) {
    return crc32(frame.data(), frame.size() - kChecksumBytes);
}

// The checksum a frame of at least kMinFrameLength bytes ends with.
inline std::uint32_t writtenChecksum(std::span<const std::uint8_t> frame) {
    return readU32(frame.data() + frame.size() - kChecksumBytes);
}

// The frame's length field counts exactly its bytes and its checksum holds.
inline bool frameHolds(std::span<const std::uint8_t> frame) {
    return frame.size() >= kMinFrameLength && readU32(frame.data()) == frame.size() &&
           frameChecksum(frame) == writtenChecksum(frame);
}

// The frame holds and is the one written with `checksum`: another frame with a
// checksum of its own may have come to lie at its offset (a clear, or pages a
// failed sync dropped).
inline bool frameIsAsWritten(std::span<const std::uint8_t> frame, std::uint32_t checksum) {
    return frameHolds(frame) && writtenChecksum(frame) == checksum;
}

// A whole frame's key and value, without its length and checksum.
inline std::span<const std::uint8_t> frameBody(std::span<const std::uint8_t> frame) {
    return frame.subspan(kLengthBytes, frame.size() - kLengthBytes - kChecksumBytes);
}

inline constexpr std::uint8_t kKeyInt = 0;
inline constexpr std::uint8_t kKeyText = 1;
inline constexpr std::size_t kMaxTextKeyBytes = 255;

enum TypeByte : std::uint8_t {
    kNull = 0,
    kInt = 1,
    kDouble = 2,
    kBool = 3,
    kText = 4,
    kByteList = 5,
    kIntList = 6,
    kDoubleList = 7,
    kBoolList = 8,
    kTextList = 9,
    kList = 10,
    kMap = 11,
    kRefList = 12,
    kDateNoZone = 16,
    kBigInt = 17,
    kDateTime = 18,
    kFirstRecord = 32,
};
inline constexpr int kMaxTypeId = 223;  // record type numbers 0..223 take type bytes 32..255

// A stored millisecond count must lie within this bound either side of the epoch.
inline constexpr double kMaxMillis = 8'640'000'000'000'000.0;

inline constexpr std::size_t kInitialEncodeBuffer = 4096;
inline constexpr std::size_t kCompactionChunk = 64000;
inline constexpr std::size_t kCompactionMinSuperseded = 60;  // compact when more than this
inline constexpr double kCompactionMinRatio = 0.15;          // and superseded/live above this

inline constexpr const char* kBoxExtension = ".hive";
inline constexpr const char* kLockExtension = ".lock";
inline constexpr const char* kCompactionExtension = ".hivec";

}  // namespace tuvek::store::format
