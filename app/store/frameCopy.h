#pragma once

// The copying half of a rewrite: whole frames of a box file copied unchanged
// into a new file, on whichever thread runs it, each checked against what was
// written. Throws StoreError.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace tuvek::store {

class File;

// Frames of a box file: where each begins, how long it is and the checksum it
// was written with, in an order of the lister's choosing.
struct FrameSpans {
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint32_t> lengths;
    std::vector<std::uint32_t> checksums;
    void add(std::uint64_t offset, std::uint32_t length, std::uint32_t checksum) {
        offsets.push_back(offset);
        lengths.push_back(length);
        checksums.push_back(checksum);
    }
};

// The bytes of a file from `from` to its end as memory holds them: what no
// successful sync has covered yet. After a failed sync the file itself may
// read back other bytes there, so a copy takes these instead.
struct UnsyncedBytes {
    std::uint64_t from = UINT64_MAX;  // none
    std::span<const std::uint8_t> bytes;
};

struct CopyRules {
    UnsyncedBytes unsynced;
    // A frame from here on that does not read back as written is left out and
    // reported (a repair: no sync covered it, so no flush was answered by it).
    // One before it fails the copy.
    std::uint64_t mayLoseFrom = UINT64_MAX;
    const std::atomic<bool>* stop = nullptr;  // when it turns true, the copy ends with an error
};

// A frame left out of a copy: where it lay in `from` and the checksum it was
// written with. Both name it: a later frame may lie at the same offset.
struct LostFrame {
    std::uint64_t offset = 0;
    std::uint32_t checksum = 0;
};

struct CopiedFrames {
    std::vector<std::uint64_t> offsets;  // where each frame landed, in the order they were given (left out: none)
    std::uint64_t size = 0;              // bytes written
    std::vector<LostFrame> lost;         // the frames left out
};

// Copies `frames` of `from`, in file order, to `to` from `at` on, through a
// buffer written out whenever it holds a chunk (frameFormat.h). A frame must
// read back with its length and the checksum it was written with: old bytes
// with a checksum of their own may lie at the same offset (a clear, or pages a
// failed sync dropped). One that does not fails the copy ("Could not rewrite
// box: ..."), as does a file that ends before a frame ("Could not compact box:
// Unexpected EOF."), unless the rules let the copy lose it.
CopiedFrames copyFrames(File& from, File& to, std::uint64_t at, const FrameSpans& frames, const CopyRules& rules);

}  // namespace tuvek::store
