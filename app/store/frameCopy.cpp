/*
 * Copies chosen frames from one box file to another, packed without gaps, and reports where each
 * one now lies. copyFrames walks them in file order through a read window, which readThrough fills
 * from the file and from bytes held in memory, checks each against its expected checksum and
 * gathers the good ones in a buffer written out in chunks. The target is not synced here.
 */
#include "store/frameCopy.h"

#include "store/fileSystem.h"
#include "store/frameFormat.h"
#include "store/storeError.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

namespace tuvek::store {

using namespace format;

namespace {
// Frames are read in windows of this size, not one read each: a box of a
// million small frames would otherwise take a million reads.
constexpr std::size_t kReadWindow = 1 << 20;

// Reads [offset, offset + out.size()) from the file, then lays what memory
// holds over it; returns how many bytes there are.
std::size_t readThrough(File& from, const UnsyncedBytes& unsynced, std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t n = 0;
    if (offset < unsynced.from)
        n = from.readAt(offset, out.first(std::min<std::uint64_t>(out.size(), unsynced.from - offset)));
    // With from at UINT64_MAX the memory range is empty; adding a size to it would wrap round.
    const std::uint64_t unsyncedEnd = unsynced.from == UINT64_MAX ? unsynced.from : unsynced.from + unsynced.bytes.size();
    const std::uint64_t begin = std::max(offset, unsynced.from);
    const std::uint64_t end = std::min(offset + out.size(), unsyncedEnd);
    // If the file ends at 100 and memory begins at 120, the bytes between are unknown, so a read
    // from 0 returns 100 and leaves the memory out.
    if (begin < end) {
        // Only bytes that follow what the file gave count.
        if (begin > offset + n) return n;
        std::memcpy(out.data() + (begin - offset), unsynced.bytes.data() + (begin - unsynced.from), end - begin);
        n = std::max<std::size_t>(n, end - offset);
    }
    return n;
}
}  // namespace

CopiedFrames copyFrames(File& from, File& to, std::uint64_t at, const FrameSpans& frames, const CopyRules& rules) {
    const auto& offsets = frames.offsets;
    std::vector<std::size_t> order(offsets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting lets one window serve neighbouring frames, while results are still stored under the
    // caller's index. Offsets of lost frames stay UINT64_MAX.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });

    CopiedFrames copied;
    copied.offsets.assign(offsets.size(), UINT64_MAX);
    std::vector<std::uint8_t> window;
    std::uint64_t windowStart = 0;
    std::size_t windowFilled = 0;
    std::vector<std::uint8_t> out;
    out.reserve(kCompactionChunk * 2);
    std::uint64_t written = 0;
    const auto writeOut = [&] {
        if (out.empty()) return;
        to.writeAt(at + written, out);
        written += out.size();
        out.clear();
    };
    for (const std::size_t i : order) {
        const std::uint64_t offset = offsets[i];
        const std::uint32_t length = frames.lengths[i];
        if (offset < windowStart || offset + length > windowStart + windowFilled) {
            if (rules.stop && rules.stop->load(std::memory_order_relaxed)) throw StoreError("The compaction was stopped.");
            // A frame longer than the usual window widens it, so that one read can hold the frame
            // whole.
            window.resize(std::max<std::size_t>(kReadWindow, length));
            windowStart = offset;
            windowFilled = readThrough(from, rules.unsynced, offset, window);
        }
        const bool present = offset + length <= windowStart + windowFilled;
        const std::span<const std::uint8_t> frame(window.data() + (offset - windowStart), present ? length : 0);
        if (!present || !frameIsAsWritten(frame, frames.checksums[i])) {
            // From mayLoseFrom on, a cut-off or altered frame is recorded and skipped; before it,
            // the copy is abandoned, with chunks already written left in the target.
            if (offset >= rules.mayLoseFrom) {
                copied.lost.push_back({offset, frames.checksums[i]});
                continue;
            }
            if (!present) throw StoreError("Could not compact box: Unexpected EOF.");
            throw StoreError("Could not rewrite box: the frame at byte " + std::to_string(offset) +
                             " no longer reads back as written.");
        }
        // Taken before the frame is appended, so buffered bytes count too: with at = 64, 1000
        // bytes written and 200 buffered, the frame lands at 1264.
        copied.offsets[i] = at + written + out.size();
        out.insert(out.end(), frame.begin(), frame.end());
        if (out.size() >= kCompactionChunk) writeOut();
    }
    writeOut();
    // Buffered bytes enter written only when flushed, so the size is read after the last writeOut.
    copied.size = written;
    return copied;
}

}  // namespace tuvek::store
