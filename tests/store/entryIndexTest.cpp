#include "store/entryIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace tuvek::testing {
namespace {

using store::EntryIndex;
using store::Key;

// The index against a std::map through a seeded mix of ascending appends,
// insertions anywhere, replacements and erasures, across many block splits
// and emptied blocks: order, positions and lookups agree at every check.
TEST(EntryIndex, AgreesWithAnOrderedMapThroughEveryKindOfChange) {
    struct Phase {
        const char* name;
        int steps;
        int appendPercent;  // keys above every key so far
        int erasePercent;
    };
    const Phase phases[] = {
        {"ascending appends", 3000, 100, 0},
        {"insertions in the middle", 4000, 10, 10},
        {"mostly erasures", 5000, 5, 80},
        {"mixed again", 4000, 30, 30},
    };
    std::mt19937 rng(20240531);
    EntryIndex index;
    std::map<Key, std::uint64_t> reference;
    std::uint32_t nextAscending = 1'000'000;
    std::uint64_t stamp = 0;
    const auto check = [&](const char* where) {
        SCOPED_TRACE(where);
        ASSERT_EQ(index.size(), reference.size());
        std::size_t position = 0;
        index.forEach([&](const store::IndexEntry& e) {
            auto it = reference.begin();
            std::advance(it, static_cast<std::ptrdiff_t>(position));
            EXPECT_EQ(e.key, it->first);
            EXPECT_EQ(e.offset, it->second);
            ++position;
        });
        std::size_t i = 0;
        for (const auto& [key, offset] : reference) {
            if (i % 97 == 0 || i + 1 == reference.size()) {
                EXPECT_EQ(index.at(i).key, key);
                EXPECT_EQ(index.positionOf(key), i);
                ASSERT_NE(index.find(key), nullptr);
                EXPECT_EQ(index.find(key)->offset, offset);
            }
            ++i;
        }
    };
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.name);
        for (int step = 0; step < phase.steps; ++step) {
            const int roll = static_cast<int>(rng() % 100);
            Key key = roll < phase.appendPercent ? Key(nextAscending++) : Key(rng() % 1'000'000);
            if (roll >= 100 - phase.erasePercent && !reference.empty()) {
                // Erase a key that is there, or (a tenth of the time) one that is not.
                if (rng() % 10 != 0) {
                    auto it = reference.begin();
                    std::advance(it, static_cast<std::ptrdiff_t>(rng() % reference.size()));
                    key = it->first;
                }
                EXPECT_EQ(index.erase(key), reference.erase(key) == 1);
                continue;
            }
            auto [entry, made] = index.insert(key);
            EXPECT_EQ(made, !reference.count(key));
            entry->offset = ++stamp;
            reference[key] = stamp;
        }
        check("after the phase");
    }
    // Text keys after integer keys, by UTF-16 units, and an absent key.
    for (const std::string text : {"b", "a", "\xEF\xBC\x81", "\xF0\x9F\x98\x80"}) index.insert(Key(text)).first->offset = 0;
    EXPECT_EQ(index.at(index.size() - 4).key, Key("a"));
    EXPECT_EQ(index.at(index.size() - 1).key, Key("\xEF\xBC\x81"));
    EXPECT_EQ(index.positionOf(Key("absent")), EntryIndex::npos);
    EXPECT_EQ(index.find(Key("absent")), nullptr);
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.positionOf(Key(1)), EntryIndex::npos);
}

}  // namespace
}  // namespace tuvek::testing
