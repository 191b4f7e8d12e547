#include "store/frameCopy.h"

#include "store/fileSystem.h"
#include "store/frameFormat.h"
#include "store/storeError.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace tuvek::store {

using namespace format;

namespace {
// Frames are read in windows of this size, not one read each: a box of a
// million small frames would otherwise take a million reads.
constexpr std::size_t kReadWindow = 1 << 20;

[[noreturn]] void unexpectedEof() { throw StoreError("Could not compact box: Unexpected EOF."); }

// Reads [offset, offset + out.size()) from the file, then lays what memory
// holds over it; returns how many bytes there are.
std::size_t readThrough(File& from, const UnsyncedBytes& unsynced, std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t n = 0;
    if (offset < unsynced.from)
        n = from.readAt(offset, out.first(std::min<std::uint64_t>(out.size(), unsynced.from - offset)));
    const std::uint64_t unsyncedEnd = unsynced.from == UINT64_MAX ? unsynced.from : unsynced.from + unsynced.bytes.size();
    const std::uint64_t begin = std::max(offset, unsynced.from);
    const std::uint64_t end = std::min(offset + out.size(), unsyncedEnd);
    if (begin < end) {
        // Only bytes that follow what the file gave count.
        if (begin > offset + n) return n;
        std::memcpy(out.data() + (begin - offset), unsynced.bytes.data() + (begin - unsynced.from), end - begin);
        n = std::max<std::size_t>(n, end - offset);
    }
    return n;
}

void checkFrame(const std::uint8_t* frame, std::uint32_t length, std::uint64_t offset) {
    if (!frameHolds(std::span(frame, length)))
        throw StoreError("Could not rewrite box: the frame at byte " + std::to_string(offset) +
                         " no longer reads back as written.");
}
}  // namespace

CopiedFrames copyFrames(File& from, File& to, const std::vector<std::uint64_t>& offsets,
                        const std::vector<std::uint32_t>& lengths, const std::atomic<bool>* stop, UnsyncedBytes unsynced) {
    std::vector<std::size_t> order(offsets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });

    CopiedFrames copied;
    copied.offsets.resize(offsets.size());
    std::vector<std::uint8_t> window;
    std::uint64_t windowStart = 0;
    std::size_t windowFilled = 0;
    std::vector<std::uint8_t> out;
    out.reserve(kCompactionChunk * 2);
    std::uint64_t written = 0;
    const auto writeOut = [&] {
        to.writeAt(written, out);
        written += out.size();
        out.clear();
    };
    for (const std::size_t i : order) {
        const std::uint64_t offset = offsets[i];
        const std::uint32_t length = lengths[i];
        if (offset < windowStart || offset + length > windowStart + windowFilled) {
            if (stop && stop->load(std::memory_order_relaxed)) throw StoreError("The compaction was stopped.");
            window.resize(std::max<std::size_t>(kReadWindow, length));
            windowStart = offset;
            windowFilled = readThrough(from, unsynced, offset, window);
            if (windowFilled < length) unexpectedEof();
        }
        const std::uint8_t* frame = window.data() + (offset - windowStart);
        checkFrame(frame, length, offset);
        copied.offsets[i] = written + out.size();
        out.insert(out.end(), frame, frame + length);
        if (out.size() >= kCompactionChunk) writeOut();
    }
    writeOut();
    copied.size = written;
    return copied;
}

void copyBytes(File& from, std::uint64_t begin, std::uint64_t end, File& to, std::uint64_t at, UnsyncedBytes unsynced) {
    std::vector<std::uint8_t> buffer;
    while (begin < end) {
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, kReadWindow)));
        if (readThrough(from, unsynced, begin, buffer) != buffer.size()) unexpectedEof();
        // Whole frames only: a frame cut by the window's end is read again with the next.
        std::size_t whole = 0;
        while (whole + kLengthBytes <= buffer.size()) {
            const std::uint32_t length = readU32(buffer.data() + whole);
            if (length < kMinFrameLength) checkFrame(buffer.data() + whole, length, begin + whole);
            if (whole + length > buffer.size()) break;
            checkFrame(buffer.data() + whole, length, begin + whole);
            whole += length;
        }
        if (whole == 0) {
            // One frame longer than the window.
            const std::uint32_t length = buffer.size() >= kLengthBytes ? readU32(buffer.data()) : 0;
            if (length < kMinFrameLength || begin + length > end) unexpectedEof();
            buffer.resize(length);
            if (readThrough(from, unsynced, begin, buffer) != buffer.size()) unexpectedEof();
            checkFrame(buffer.data(), length, begin);
            whole = length;
        }
        to.writeAt(at, std::span<const std::uint8_t>(buffer.data(), whole));
        begin += whole;
        at += whole;
    }
}

}  // namespace tuvek::store
