#pragma once

// The copying half of a compaction: whole frames of a box file copied
// unchanged into a new file, on whichever thread runs it. Throws StoreError.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace tuvek::store {

class File;

struct CopiedFrames {
    std::vector<std::uint64_t> offsets;  // where each frame landed, in the order they were given
    std::uint64_t size = 0;              // bytes written
};

// The bytes of a file from `from` to its end as memory holds them: what no
// successful sync has covered yet. After a failed sync the file itself may
// read back zeros there, so a copy takes these instead.
struct UnsyncedBytes {
    std::uint64_t from = UINT64_MAX;  // none
    std::span<const std::uint8_t> bytes;
};

// Copies the frames [offsets[i], offsets[i] + lengths[i]) of `from`, in file
// order, to `to` from its start, through a buffer written out whenever it
// holds a chunk (frameFormat.h). Every frame's checksum is checked: one that
// does not check fails the copy ("Could not rewrite box: ..."), as does a
// file that ends before a frame ("Could not compact box: Unexpected EOF.");
// `stop`, when it turns true, ends the copy with an error.
CopiedFrames copyFrames(File& from, File& to, const std::vector<std::uint64_t>& offsets,
                        const std::vector<std::uint32_t>& lengths, const std::atomic<bool>* stop = nullptr,
                        UnsyncedBytes unsynced = {});

// Copies the whole frames in [begin, end) of `from` to `to` at `at`, each checked.
void copyBytes(File& from, std::uint64_t begin, std::uint64_t end, File& to, std::uint64_t at, UnsyncedBytes unsynced = {});

}  // namespace tuvek::store
