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
}  // namespace

CopiedFrames copyFrames(File& from, File& to, const std::vector<std::uint64_t>& offsets,
                        const std::vector<std::uint32_t>& lengths, const std::atomic<bool>* stop) {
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
            windowFilled = from.readAt(offset, window);
            if (windowFilled < length) unexpectedEof();
        }
        const std::uint8_t* frame = window.data() + (offset - windowStart);
        copied.offsets[i] = written + out.size();
        out.insert(out.end(), frame, frame + length);
        if (out.size() >= kCompactionChunk) writeOut();
    }
    writeOut();
    copied.size = written;
    return copied;
}

void copyBytes(File& from, std::uint64_t begin, std::uint64_t end, File& to, std::uint64_t at) {
    std::vector<std::uint8_t> buffer;
    while (begin < end) {
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, kReadWindow)));
        if (from.readAt(begin, buffer) != buffer.size()) unexpectedEof();
        to.writeAt(at, buffer);
        begin += buffer.size();
        at += buffer.size();
    }
}

}  // namespace tuvek::store
