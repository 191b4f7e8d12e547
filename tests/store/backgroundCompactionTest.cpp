// A box compacts on a worker thread while writes go on; every promise of the
// store holds meanwhile.

#include "storeFixture.h"

#include "store/storeError.h"

#include <algorithm>
#include <map>
#include <optional>

namespace tuvek::testing {
namespace {

using store::Key;
using store::Value;

class BackgroundCompactionTest : public StoreTest {
protected:
    static constexpr int kLive = 400;  // 400 frames of about 300 bytes: past one buffer

    std::string text(int i, int round = 0) { return std::string(280, 'a' + i % 26) + std::to_string(i * 100 + round); }

    // A box of kLive entries with 61 replacements: the last one starts a compaction.
    store::Box& compactingBox() {
        auto& box = store->openBox("queue");
        for (int i = 0; i < kLive; ++i) put(box, Key(i), text(i));
        for (int i = 0; i < 61; ++i) put(box, Key(i), text(i, 1));
        return box;
    }
    void put(store::Box& box, const Key& key, const std::string& value) {
        box.put(key, Value(value));
        expected[key] = value;
    }
    void remove(store::Box& box, const Key& key) {
        box.remove(key);
        expected.erase(key);
    }
    bool finished(store::Box& box) {
        return loop.runUntil([&] { return !box.compacting(); });
    }
    // What a store opened over these files would hold, as after a crash now.
    std::map<Key, std::string> openedFrom(const Bytes& boxFile, const std::optional<Bytes>& compactionFile) {
        auto files = std::make_shared<MemoryFileSystem>();
        files->setContents(path("queue"), boxFile);
        if (compactionFile) files->setContents(path("queue", ".hivec"), *compactionFile);
        store::StoreOptions options;
        options.fileSystem = files;
        options.console = [](std::string_view) {};
        store::Store s(kFolder, loop.executor(), options);
        std::map<Key, std::string> held;
        s.openBox("queue").forEach([&](const Key& k, const Value& v) { held[k] = *v.getIf<std::string>(); });
        return held;
    }
    std::optional<Bytes> compactionFile() {
        if (!fs->exists(path("queue", ".hivec"))) return std::nullopt;
        return fs->contents(path("queue", ".hivec"));
    }
    bool flushSucceeds(store::Box& box) {
        std::optional<std::exception_ptr> result;
        box.flush([&](std::exception_ptr e) { result = e; });
        EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
        return result && !*result;
    }

    std::map<Key, std::string> expected;
};

TEST_F(BackgroundCompactionTest, WritesGoOnWhileAWorkerCompacts) {
    auto& box = compactingBox();
    // The put that started it has returned; the worker's result is taken on the event loop.
    ASSERT_TRUE(box.compacting());
    EXPECT_EQ(box.supersededFrames(), 61u);
    put(box, Key(1000), text(1000));
    put(box, Key(3), text(3, 2));
    remove(box, Key(4));
    ASSERT_TRUE(finished(box));
    EXPECT_EQ(box.supersededFrames(), 2u);  // the two since it began
    put(box, Key(1001), text(1001));
    remove(box, Key(5));
    EXPECT_EQ(file("queue").size(), box.writePosition());
    EXPECT_FALSE(fs->exists(path("queue", ".hivec")));
    for (const auto& [key, value] : expected) ASSERT_EQ(*box.get(key)->getIf<std::string>(), value);
    EXPECT_EQ(openedFrom(file("queue"), std::nullopt), expected);
    // The live frames, then what came since: 3 and 4 replaced and deleted
    // meanwhile, 5 deleted after.
    auto& again = reopen("queue");
    EXPECT_EQ(again.length(), expected.size());
    EXPECT_EQ(again.supersededFrames(), 3u);
}

// At each step a crash leaves a box file (or only a compaction file, after
// the rename) that holds every frame written so far.
TEST_F(BackgroundCompactionTest, ACrashAtAnyStepLosesNoWrittenFrame) {
    auto& box = compactingBox();
    EXPECT_EQ(openedFrom(file("queue"), compactionFile()), expected);  // copying
    put(box, Key(2000), text(2000));
    fs->holdNextSync();  // the new file's sync, before its rename
    ASSERT_TRUE(loop.runUntil([&] { return fs->heldSync(); }));
    ASSERT_TRUE(box.compacting());
    put(box, Key(2001), text(2001));  // goes to both files now
    put(box, Key(0), text(0, 3));
    remove(box, Key(9));
    EXPECT_EQ(openedFrom(file("queue"), compactionFile()), expected);
    // The new file alone, as it will be when renamed, holds them too.
    ASSERT_TRUE(compactionFile());
    EXPECT_EQ(openedFrom(*compactionFile(), std::nullopt), expected);

    // A flush meanwhile waits for the worker: no sync of the compaction file
    // runs beside the worker's own, and a sync of the old file alone vouches
    // for nothing once the rename is done.
    const int syncsBefore = fs->syncCount();
    std::optional<std::exception_ptr> flushed;
    box.flush([&](std::exception_ptr e) { flushed = e; });
    loop.runAll();
    EXPECT_FALSE(flushed.has_value());
    EXPECT_EQ(fs->syncCount(), syncsBefore);

    fs->releaseHeldSync();
    ASSERT_TRUE(finished(box));
    ASSERT_TRUE(loop.runUntil([&] { return flushed.has_value(); }));
    EXPECT_FALSE(*flushed);  // the worker's sync and one of the new file
    put(box, Key(2002), text(2002));
    EXPECT_EQ(openedFrom(file("queue"), compactionFile()), expected);
    EXPECT_TRUE(flushSucceeds(box));
    EXPECT_EQ(reopen("queue").length(), expected.size());
}

TEST_F(BackgroundCompactionTest, ClearingMeanwhileLeavesOnlyWhatFollows) {
    for (const bool whileShadowed : {false, true}) {
        SCOPED_TRACE(whileShadowed ? "while every frame goes to both files" : "while copying");
        store.reset();
        fs = std::make_shared<MemoryFileSystem>();
        store = makeStore();
        expected.clear();
        auto& box = compactingBox();
        if (whileShadowed) {
            fs->holdNextSync();
            ASSERT_TRUE(loop.runUntil([&] { return fs->heldSync(); }));
        }
        EXPECT_EQ(box.clear(), std::size_t(kLive));
        expected.clear();
        put(box, "after", "the clear");
        fs->releaseHeldSync();
        ASSERT_TRUE(finished(box));
        put(box, "later", "still");
        EXPECT_EQ(openedFrom(file("queue"), compactionFile()), expected);
        EXPECT_EQ(reopen("queue").keys(), (std::vector<Key>{"after", "later"}));
    }
}

TEST_F(BackgroundCompactionTest, ClosingWaitsForTheWorkerAndTheBoxOpensWhole) {
    auto& box = compactingBox();
    ASSERT_TRUE(box.compacting());
    put(box, Key(3000), text(3000));
    bool closed = false;
    store->closeBox("queue", [&] { closed = true; });
    ASSERT_TRUE(loop.runUntil([&] { return closed; }));
    auto& again = store->openBox("queue");
    EXPECT_FALSE(fs->exists(path("queue", ".hivec")));
    EXPECT_EQ(again.length(), expected.size());
    EXPECT_EQ(*again.get(3000)->getIf<std::string>(), text(3000));
}

// A failed sync of a large box: the box is written afresh on the worker, and
// no later flush is answered by a sync of the old file meanwhile.
TEST_F(BackgroundCompactionTest, AFailedSyncIsRepairedOnTheWorker) {
    auto& box = store->openBox("queue");
    for (int i = 0; i < kLive; ++i) put(box, Key(i), text(i));
    put(box, Key(0), text(0, 1));
    fs->failSyncs = 1;
    fs->holdNextSync(1);  // the rewrite's sync, so that it is still running when the error is answered
    EXPECT_FALSE(flushSucceeds(box));
    ASSERT_TRUE(box.compacting());
    put(box, Key(1), text(1, 1));
    fs->releaseHeldSync();
    std::optional<bool> compactingWhenAnswered;
    box.flush([&](std::exception_ptr e) {
        EXPECT_FALSE(e);
        compactingWhenAnswered = box.compacting();
    });
    ASSERT_TRUE(loop.runUntil([&] { return compactingWhenAnswered.has_value(); }));
    EXPECT_FALSE(*compactingWhenAnswered);
    EXPECT_EQ(box.supersededFrames(), 1u);  // the rewrite dropped the one before it
    put(box, Key(2), text(2, 1));
    EXPECT_TRUE(flushSucceeds(box));
    EXPECT_EQ(openedFrom(file("queue"), compactionFile()), expected);
}

TEST_F(BackgroundCompactionTest, AFailedRepairFailsEveryLaterFlush) {
    auto& box = store->openBox("queue");
    for (int i = 0; i < kLive; ++i) put(box, Key(i), text(i));
    fs->failSyncs = 1;
    fs->failRename = true;
    EXPECT_FALSE(flushSucceeds(box));
    ASSERT_TRUE(finished(box));
    fs->failRename = false;
    EXPECT_FALSE(flushSucceeds(box));
    put(box, Key(5000), text(5000));
    EXPECT_FALSE(flushSucceeds(box));
    EXPECT_TRUE(std::any_of(console.begin(), console.end(),
                            [](const std::string& line) { return line.starts_with("Could not compact box \"queue\": "); }));
    // The box file was never replaced: it holds everything.
    EXPECT_EQ(openedFrom(file("queue"), compactionFile()), expected);
}

TEST_F(BackgroundCompactionTest, ACompactionThatCannotReadStopsTryingAndChangesNothing) {
    auto& box = store->openBox("queue");
    for (int i = 0; i < kLive; ++i) put(box, Key(i), text(i));
    const Bytes whole = file("queue");
    fs->readLimit = 1000;  // the file seems to end before most frames
    for (int i = 0; i < 61; ++i) put(box, Key(i), text(i, 1));
    ASSERT_TRUE(finished(box));
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), "Could not compact box \"queue\": Could not compact box: Unexpected EOF.");
    fs->readLimit.reset();
    for (int i = 0; i < 100; ++i) put(box, Key(i), text(i, 2));
    EXPECT_FALSE(box.compacting());  // not tried again until the box opens again
    EXPECT_EQ(openedFrom(file("queue"), std::nullopt), expected);
}

// A box of one entry rewritten with every write (a counter) compacts on a
// worker too: while the compaction's sync hangs, the loop goes on writing
// and reading, and the box holds the latest value once it is done.
TEST_F(BackgroundCompactionTest, TheLoopNeverWaitsForACompactionsSync) {
    auto& box = store->openBox("counter");
    for (int i = 0; i < 61; ++i) box.put("count", Value(std::int64_t{i}));
    EXPECT_FALSE(box.compacting());
    fs->holdNextSync();
    box.put("count", Value(std::int64_t{61}));  // 61 superseded: the compaction starts
    ASSERT_TRUE(box.compacting());
    ASSERT_TRUE(loop.runUntil([&] { return fs->heldSync(); }));
    for (int i = 62; i < 100; ++i) box.put("count", Value(std::int64_t{i}));
    EXPECT_EQ(*box.get("count")->getIf<std::int64_t>(), 99);
    EXPECT_TRUE(box.compacting());
    EXPECT_TRUE(fs->heldSync());  // every write above ran while the sync hung
    fs->releaseHeldSync();
    ASSERT_TRUE(finished(box));
    EXPECT_EQ(box.supersededFrames(), 38u);  // the writes made while it ran
    EXPECT_FALSE(fs->exists(path("counter", ".hivec")));
    EXPECT_EQ(*reopen("counter").get("count")->getIf<std::int64_t>(), 99);
}

}  // namespace
}  // namespace tuvek::testing
