#include "store/frameScanner.h"

#include "store/fileSystem.h"
#include "store/frameFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tuvek::store {

using namespace format;

FrameReporter::~FrameReporter() = default;

namespace {

// The bytes of a file front to back through one buffer that slides over it.
// Reading into the same buffer beats mapping the file: every page of a
// mapping is faulted in on its first touch, which costs more than the copy.
class FrameWindow {
public:
    FrameWindow(File& file, std::uint64_t size) : file_(file), size_(size) {}
    // The bytes [offset, offset + n) of the file, or nullptr when the file is shorter.
    const std::uint8_t* at(std::uint64_t offset, std::size_t n) {
        if (offset >= start_ && offset + n <= start_ + filled_) return buf_.data() + (offset - start_);
        std::size_t keep = 0;
        if (offset >= start_ && offset < start_ + filled_) {
            keep = static_cast<std::size_t>(start_ + filled_ - offset);
            std::memmove(buf_.data(), buf_.data() + (offset - start_), keep);
        }
        // A small box needs no whole chunk.
        const std::uint64_t left = offset < size_ ? size_ - offset : 0;
        const std::size_t want = std::max(n, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, left)));
        if (buf_.size() < want) buf_.resize(want);
        const std::size_t got = file_.readAt(offset + keep, std::span(buf_.data() + keep, want - keep));
        start_ = offset;
        filled_ = keep + got;
        return filled_ >= n ? buf_.data() : nullptr;
    }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    File& file_;
    std::uint64_t size_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace

FrameScanner::FrameScanner(File& file, Believable believable, std::uint64_t upTo)
    : file_(file), believable_(std::move(believable)), upTo_(upTo) {}

void FrameScanner::scan(FrameReporter& reporter) {
    const std::uint64_t size = std::min(file_.size(), upTo_);
    FrameWindow window(file_, size);
    // A frame is whole and its checksum holds: its length, else 0.
    const auto checkedFrame = [&](std::uint64_t at) -> std::uint32_t {
        if (size - at < kLengthBytes) return 0;
        const std::uint8_t* head = window.at(at, kLengthBytes);
        if (!head) return 0;
        const std::uint32_t length = readU32(head);
        if (length < kMinFrameLength || length > size - at) return 0;
        const std::uint8_t* frame = window.at(at, length);
        if (!frame) return 0;  // the file shrank under us: treat as a cut tail
        return frameHolds(std::span(frame, length)) ? length : 0;
    };
    const auto body = [&](std::uint64_t at, std::uint32_t length) { return frameBody(std::span(window.at(at, length), length)); };
    // After damage: the next offset where a believable frame begins, or `size`.
    const auto resync = [&](std::uint64_t from) {
        for (std::uint64_t at = from; size - at >= kMinFrameLength; ++at) {
            const std::uint8_t* marker = window.at(at + kLengthBytes, 1);
            if (!marker || (*marker != kKeyInt && *marker != kKeyText)) continue;
            if (const std::uint32_t length = checkedFrame(at); length && believable_(body(at, length))) return at;
        }
        return size;
    };

    std::uint64_t offset = 0;
    while (offset < size) {
        const std::uint32_t length = checkedFrame(offset);
        if (length == 0) {
            const std::uint64_t next = resync(offset + 1);
            if (next == size) break;
            reporter.damagedStretch(offset, next);
            offset = next;
            continue;
        }
        reporter.goodFrame(offset, std::span(window.at(offset, length), length));
        offset += length;
    }
    if (offset < size) reporter.tornTail(offset, size);
}

}  // namespace tuvek::store
