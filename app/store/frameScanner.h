#pragma once

// Reading a box file: the scanner tells the stretches of a file apart and
// reports them; what each means for the box (apply, cut, save aside, fail the
// open) is for its caller to decide.

#include <cstdint>
#include <functional>
#include <span>

namespace tuvek::store {

class File;

// What a scan finds, in file order; every byte of the file lies in exactly
// one reported stretch.
class FrameReporter {
public:
    virtual ~FrameReporter();
    // A whole frame at `offset` whose length and checksum hold. Its bytes are
    // valid during the call only. May throw to end the scan.
    virtual void goodFrame(std::uint64_t offset, std::span<const std::uint8_t> frame) = 0;
    // [from, to) holds no frame, and a good frame begins at `to`.
    virtual void damagedStretch(std::uint64_t from, std::uint64_t to) = 0;
    // [from, to) holds no frame, and nothing after it does: a write cut
    // short. `to` is the end of the file.
    virtual void tornTail(std::uint64_t from, std::uint64_t to) = 0;
};

// Scans a box file front to back through a window that slides over it, so a
// large file is never held in memory at once.
//
// After a stretch that is no frame, the next good frame is the first offset
// where a frame's length and checksum hold and `believable` accepts its body
// (key and value, without length and checksum): bytes that happen to checksum
// are not taken for a frame unless they also decode.
class FrameScanner {
public:
    using Believable = std::function<bool(std::span<const std::uint8_t> body)>;

    // Scans the file's first `upTo` bytes (all of it when shorter).
    FrameScanner(File& file, Believable believable, std::uint64_t upTo = UINT64_MAX);
    void scan(FrameReporter& reporter);

private:
    File& file_;
    Believable believable_;
    std::uint64_t upTo_;
};

}  // namespace tuvek::store
