#pragma once

// The copying half of a compaction: whole frames of a box file copied
// unchanged into a new file, on whichever thread runs it. Throws StoreError.

#include <atomic>
#include <cstdint>
#include <vector>

namespace tuvek::store {

class File;

struct CopiedFrames {
    std::vector<std::uint64_t> offsets;  // where each frame landed, in the order they were given
    std::uint64_t size = 0;              // bytes written
};

// Copies the frames [offsets[i], offsets[i] + lengths[i]) of `from`, in file
// order, to `to` from its start, through a buffer written out whenever it
// holds a chunk (frameFormat.h). A file that ends before a frame fails with
// "Could not compact box: Unexpected EOF."; `stop`, when it turns true, ends
// the copy with an error.
CopiedFrames copyFrames(File& from, File& to, const std::vector<std::uint64_t>& offsets,
                        const std::vector<std::uint32_t>& lengths, const std::atomic<bool>* stop = nullptr);

// Copies the bytes [begin, end) of `from` to `to` at `at`.
void copyBytes(File& from, std::uint64_t begin, std::uint64_t end, File& to, std::uint64_t at);

}  // namespace tuvek::store
