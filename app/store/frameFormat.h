#pragma once

// Layout constants of a box file, shared by the frame writer and reader.
// A frame: u32 length (whole frame), key, value (absent in a deletion), u32 CRC-32
// of every byte before the checksum. All integers little-endian.

#include <cstddef>
#include <cstdint>

namespace tuvek::store::format {

inline constexpr std::uint32_t kMinFrameLength = 8;     // length field + checksum
inline constexpr std::size_t kLengthBytes = 4;
inline constexpr std::size_t kChecksumBytes = 4;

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
