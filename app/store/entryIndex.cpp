/*
 * Keeps a box's entries sorted by key in a row of sorted blocks, so a lookup takes two binary
 * searches: blockFor picks a block by its last key, then lower_bound finds the entry inside it.
 * Positions come from starts_, a running sum of block sizes that start() extends on demand and
 * that insert and erase cut back through changedFrom. No block may stay empty between calls,
 * because blockFor reads the last key of the blocks it probes.
 */
#include "store/entryIndex.h"

#include <algorithm>

namespace tuvek::store {

namespace {
bool entryBefore(const IndexEntry& e, const Key& key) { return e.key < key; }
}  // namespace

std::size_t EntryIndex::blockFor(const Key& key) const {
    const auto it = std::partition_point(blocks_.begin(), blocks_.end(),
                                         [&](const Block& b) { return b.back().key < key; });
    // A key above every stored one gets the last block, where the caller's lower_bound then ends
    // at end(). Without blocks the subtraction would wrap, so callers test for an empty index
    // first.
    return it == blocks_.end() ? blocks_.size() - 1 : static_cast<std::size_t>(it - blocks_.begin());
}

std::size_t EntryIndex::start(std::size_t b) const {
    // Summing resumes at the first start no longer valid: with blocks of 512, 300 and 100 entries
    // and startsValid_ at 2, only the third is computed, as 512 + 300 = 812. This writes the cache
    // even when the caller is a const lookup.
    if (b >= startsValid_) {
        starts_.resize(blocks_.size());
        std::size_t at = startsValid_ == 0 ? 0 : starts_[startsValid_ - 1] + blocks_[startsValid_ - 1].size();
        for (std::size_t i = startsValid_; i < blocks_.size(); ++i) {
            starts_[i] = at;
            at += blocks_[i].size();
        }
        startsValid_ = blocks_.size();
    }
    return starts_[b];
}

IndexEntry* EntryIndex::find(const Key& key) {
    return const_cast<IndexEntry*>(static_cast<const EntryIndex*>(this)->find(key));
}

const IndexEntry* EntryIndex::find(const Key& key) const {
    if (blocks_.empty()) return nullptr;
    const Block& block = blocks_[blockFor(key)];
    const auto it = std::lower_bound(block.begin(), block.end(), key, entryBefore);
    return it != block.end() && it->key == key ? &*it : nullptr;
}

std::size_t EntryIndex::positionOf(const Key& key) const {
    if (blocks_.empty()) return npos;
    const std::size_t b = blockFor(key);
    const Block& block = blocks_[b];
    const auto it = std::lower_bound(block.begin(), block.end(), key, entryBefore);
    if (it == block.end() || it->key != key) return npos;
    return start(b) + static_cast<std::size_t>(it - block.begin());
}

const IndexEntry& EntryIndex::at(std::size_t position) const {
    start(blocks_.size() - 1);  // brings every block's first position up to date
    // Finds the last block that starts at or below position: with starts 0, 512 and 812, position
    // 600 stops at 812, steps back to block 1 and yields its entry 88.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), position);
    const auto b = static_cast<std::size_t>(it - starts_.begin()) - 1;
    return blocks_[b][position - starts_[b]];
}

IndexEntry& EntryIndex::at(std::size_t position) {
    return const_cast<IndexEntry&>(static_cast<const EntryIndex*>(this)->at(position));
}

std::pair<IndexEntry*, bool> EntryIndex::insert(const Key& key) {
    // Invoice numbers and automatic keys mostly ascend: one comparison with
    // the last key places them.
    if (blocks_.empty() || blocks_.back().back().key < key) {
        // Appended blocks fill up whole: each takes its full size at once.
        if (blocks_.empty()) blocks_.emplace_back();
        else if (blocks_.back().size() >= kBlock) blocks_.emplace_back().reserve(kBlock);
        changedFrom(blocks_.size() - 1);
        ++size_;
        IndexEntry& e = blocks_.back().emplace_back();
        e.key = key;
        return {&e, true};
    }
    std::size_t b = blockFor(key);
    Block* block = &blocks_[b];
    auto it = std::lower_bound(block->begin(), block->end(), key, entryBefore);
    if (it != block->end() && it->key == key) return {&*it, false};
    auto at = static_cast<std::size_t>(it - block->begin());
    if (block->size() >= kBlock) {
        // A full block splits in halves; the key goes to the half that spans it.
        const std::size_t half = block->size() / 2;
        Block upper(std::make_move_iterator(block->begin() + static_cast<std::ptrdiff_t>(half)),
                    std::make_move_iterator(block->end()));
        block->erase(block->begin() + static_cast<std::ptrdiff_t>(half), block->end());
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
        // A key due exactly at the split goes to the end of the lower half. From a block of 512,
        // at = 256 stays there, while at = 300 becomes 44 in the upper half.
        if (at > half) {
            ++b;
            at -= half;
        }
        // The insertion into blocks_ may have moved the blocks, so the pointer is taken anew.
        block = &blocks_[b];
    }
    changedFrom(b);
    ++size_;
    IndexEntry& e = *block->emplace(block->begin() + static_cast<std::ptrdiff_t>(at));
    e.key = key;
    return {&e, true};
}

bool EntryIndex::erase(const Key& key) {
    if (blocks_.empty()) return false;
    const std::size_t b = blockFor(key);
    Block& block = blocks_[b];
    const auto it = std::lower_bound(block.begin(), block.end(), key, entryBefore);
    if (it == block.end() || it->key != key) return false;
    block.erase(it);
    // Removing the block shifts later ones down to index b, so starts from b on are dropped either
    // way.
    if (block.empty()) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    changedFrom(b);
    --size_;
    return true;
}

void EntryIndex::clear() {
    blocks_.clear();
    starts_.clear();
    startsValid_ = 0;
    size_ = 0;
}

}  // namespace tuvek::store
