#pragma once

#include "store/value.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tuvek::store {

// What a box keeps of one entry without its value: where the entry's latest
// frame lies in the box file, and what kind of value it holds.
struct IndexEntry {
    Key key;
    std::uint64_t offset = 0;  // of the frame in the box file
    std::uint32_t length = 0;  // of the frame
    std::uint32_t checksum = 0;  // the frame's, as written: another frame may come to lie at its offset
    std::int16_t recordType = -1;  // type number of the record stored; -1 for any other value
    std::uint8_t flags = 0;        // that record's index flags (RecordCodec::indexFlags)
};

// The entries of a box in key order, with access by position. Entries lie in
// blocks of at most a few hundred, so an insertion in the middle of a large
// box moves one block, and a position is found from the blocks' first
// positions. References to entries last until the index next changes.
class EntryIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    IndexEntry* find(const Key& key);
    const IndexEntry* find(const Key& key) const;
    std::size_t positionOf(const Key& key) const;  // npos when absent
    // 0 <= position < size().
    IndexEntry& at(std::size_t position);
    const IndexEntry& at(std::size_t position) const;

    // The entry of `key`, made (with only its key set) when missing; second
    // tells whether it was made. Keys that arrive in ascending order are
    // appended without a search.
    std::pair<IndexEntry*, bool> insert(const Key& key);
    bool erase(const Key& key);
    void clear();

    // Visits every entry in key order; f must not change the index.
    template <class F>
    void forEach(F&& f) const {
        for (const auto& block : blocks_)
            for (const auto& e : block) f(e);
    }
    template <class F>
    void forEach(F&& f) {
        for (auto& block : blocks_)
            for (auto& e : block) f(e);
    }

private:
    using Block = std::vector<IndexEntry>;
    static constexpr std::size_t kBlock = 512;

    // The block whose keys span `key`: the first whose last key is not below
    // it, else the last block. Not for an empty index.
    std::size_t blockFor(const Key& key) const;
    // The position of the first entry of block b.
    std::size_t start(std::size_t b) const;
    void changedFrom(std::size_t b) { startsValid_ = std::min(startsValid_, b); }

    std::vector<Block> blocks_;
    mutable std::vector<std::size_t> starts_;  // first position of each block, right below startsValid_
    mutable std::size_t startsValid_ = 0;
    std::size_t size_ = 0;
};

}  // namespace tuvek::store
