// A disk that fails its syncs: nothing is called durable that a failed
// write-back may have lost, and a box that could not be repaired comes back
// once the disk does.

#include "storeFixture.h"

#include "store/storeError.h"

#include <gmock/gmock.h>

#include <map>
#include <optional>

namespace tuvek::testing {
namespace {

using store::Key;
using store::Value;

struct BoxSize {
    const char* name;
    int entries;  // of about 300 bytes: 400 is past one copy buffer, so the repair runs on a worker
};

class DiskFaultTest : public StoreTest, public ::testing::WithParamInterface<BoxSize> {
protected:
    void SetUp() override {
        fs->dropPagesOnFailedSync = true;
        StoreTest::SetUp();
    }
    static std::string text(int i) { return std::string(280, char('a' + i % 26)) + std::to_string(i); }

    store::Box& filledBox() {
        auto& box = store->openBox("invoice");
        for (int i = 0; i < GetParam().entries; ++i) box.put(Key(i), Value(text(i)));
        EXPECT_TRUE(flushResult(box).value_or(nullptr) == nullptr);
        return box;
    }
    std::optional<std::exception_ptr> flushResult(store::Box& box) {
        std::optional<std::exception_ptr> result;
        box.flush([&](std::exception_ptr e) { result = e; });
        loop.runUntil([&] { return result.has_value(); });
        return result;
    }
    bool flushSucceeds(store::Box& box) {
        const auto result = flushResult(box);
        return result && !*result;
    }
    // Every entry, as a restart over the files finds them.
    void expectWholeAfterRestart(int entries, const std::string& resent) {
        auto& again = reopen("invoice");
        EXPECT_TRUE(damage.empty());
        ASSERT_EQ(again.length(), std::size_t(entries) + 1);
        for (int i = 0; i < entries; ++i) EXPECT_EQ(*again.get(Key(i))->getIf<std::string>(), text(i)) << i;
        const Value* v = again.get(resent);
        ASSERT_TRUE(v);
        EXPECT_EQ(*v->getIf<std::string>(), "re-sent " + resent);
    }
};

// The invoice is answered with an error, re-sent, and the re-send is
// acknowledged only once a good copy of it is on the disk.
TEST_P(DiskFaultTest, AReSentEntryIsAcknowledgedOnlyOnceAGoodCopyIsDurable) {
    auto& box = filledBox();
    box.put("A-1", Value(std::string("re-sent A-1")));
    fs->failSyncs = 1;  // its page reads back as zeros from now on
    EXPECT_FALSE(flushSucceeds(box));
    // The re-send finds the number queued and waits for the box.
    ASSERT_TRUE(box.containsKey("A-1"));
    EXPECT_TRUE(flushSucceeds(box));
    expectWholeAfterRestart(GetParam().entries, "A-1");
}

// The repair renames a new file over the box file: the holder's lock goes
// with it, so a second copy stays out though the lock file is deleted.
TEST_P(DiskFaultTest, ARepairedBoxStaysHeldWhenItsLockFileIsDeleted) {
    auto& box = filledBox();
    box.put("A-5", Value(std::string("re-sent A-5")));
    fs->failSyncs = 1;
    EXPECT_FALSE(flushSucceeds(box));
    EXPECT_TRUE(flushSucceeds(box));
    fs->remove(path("invoice", ".lock"));
    EXPECT_THROW(makeStore()->openBox("invoice"), store::StoreError) << "a second copy holds the box";
    expectWholeAfterRestart(GetParam().entries, "A-5");
}

// The rewrite's own sync fails as well: the box is faulted and acknowledges
// nothing until a later rewrite holds.
TEST_P(DiskFaultTest, AFailedRewriteIsTriedAgainAndTheBoxServesOnceTheDiskDoes) {
    firstRetry = std::chrono::milliseconds(1);
    store = makeStore();
    auto& box = filledBox();
    box.put("A-2", Value(std::string("re-sent A-2")));
    fs->failSync = true;
    EXPECT_FALSE(flushSucceeds(box));
    loop.runUntil([&] { return box.faulted(); });
    ASSERT_TRUE(box.faulted());
    for (int i = 0; i < 5; ++i) {
        now += std::chrono::milliseconds(3);
        EXPECT_FALSE(flushSucceeds(box));  // retried, failing again
        loop.runUntil([&] { return !box.compacting(); });
    }
    ASSERT_EQ(faults.size(), 1u);  // told once, however often it fails
    EXPECT_EQ(faults[0].box, "invoice");
    EXPECT_EQ(faults[0].path, path("invoice"));
    EXPECT_EQ(faults[0].reason, "injected sync failure");
    EXPECT_FALSE(faults[0].recovered);

    fs->failSync = false;
    now += std::chrono::milliseconds(80);  // past the longest back-off so far
    EXPECT_TRUE(flushSucceeds(box));
    EXPECT_FALSE(box.faulted());
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_TRUE(faults[1].recovered);
    box.put("B", Value(std::string("after")));
    EXPECT_TRUE(flushSucceeds(box));
    box.remove("B");
    EXPECT_TRUE(flushSucceeds(box));
    expectWholeAfterRestart(GetParam().entries, "A-2");
}

// Writes go on while the box is faulted; the retry that holds keeps them.
TEST_P(DiskFaultTest, WritesWhileFaultedAreKeptByTheRetry) {
    firstRetry = std::chrono::milliseconds(1);
    store = makeStore();
    auto& box = filledBox();
    fs->failSync = true;
    box.put("A-3", Value(std::string("re-sent A-3")));
    EXPECT_FALSE(flushSucceeds(box));
    loop.runUntil([&] { return !box.compacting(); });
    for (int i = 0; i < GetParam().entries; i += 7) box.put(Key(i), Value(text(i)));  // rewritten, same values
    fs->failSync = false;
    now += std::chrono::milliseconds(5);
    EXPECT_TRUE(flushSucceeds(box));
    expectWholeAfterRestart(GetParam().entries, "A-3");
}

// Closed while the repair of a failed sync may still run: a flush that waits
// is answered as durable only when every frame it covers is on the disk.
TEST_P(DiskFaultTest, ClosingBeforeTheRepairLandsCallsNothingDurableThatIsNot) {
    auto& box = filledBox();
    box.put("A-4", Value(std::string("re-sent A-4")));
    fs->failSyncs = 1;  // its page is dropped
    EXPECT_FALSE(flushSucceeds(box));
    box.put("B", Value(std::string("after")));
    std::optional<std::exception_ptr> waited;
    box.flush([&](std::exception_ptr e) { waited = e; });
    bool closed = false;
    store->closeBox("invoice", [&] { closed = true; });
    ASSERT_TRUE(loop.runUntil([&] { return closed && waited.has_value(); }));
    fs->powerCut();
    if (*waited) return;  // an error: nothing was promised
    auto& again = reopen("invoice");
    ASSERT_TRUE(again.get("A-4"));
    EXPECT_EQ(*again.get("A-4")->getIf<std::string>(), "re-sent A-4");
    ASSERT_TRUE(again.get("B"));
}

// Past the bound of what memory keeps unsynced, pages a failed sync dropped
// are gone for good. The repair drops the frames on them (no flush of theirs
// was answered as durable): an entry whose newest frame was lost takes what
// the durable part of the file holds for it, and one with nothing there
// leaves the box. Listeners hear of both.
TEST_F(StoreTest, AnEntryWhoseFrameALostPageHeldFallsBackToItsDurableValue) {
    fs->dropPagesOnFailedSync = true;
    fs->droppedPagesReadFromDisk = true;
    fs->syncErrorsStick = true;
    auto& box = store->openBox("invoice");
    const auto flushed = [&] {
        std::optional<std::exception_ptr> result;
        box.flush([&](std::exception_ptr e) { result = e; });
        EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
        return result && !*result;
    };
    box.put("A-1", Value(std::string("queued")));
    box.put("A-2", Value(std::string("kept")));
    ASSERT_TRUE(flushed());
    box.put("A-1", Value(std::string("synced")));  // replaces a durable value
    box.put("A-3", Value(std::string("new")));
    box.remove("A-2");
    for (int i = 0; i < 5000; ++i) box.put(Key(i), Value(std::string(1000, 'x')));  // past what memory keeps
    std::map<std::string, std::optional<std::string>> heard;
    box.listen([&](const store::BoxEvent& e) {
        if (e.key.isText()) heard[e.key.asText()] = e.deleted ? std::nullopt : std::optional(*e.value.getIf<std::string>());
    });
    fs->failSyncs = 1;
    EXPECT_FALSE(flushed());
    ASSERT_TRUE(loop.runUntil([&] { return !box.compacting() && !heard.empty(); }));
    EXPECT_THAT(console, ::testing::Contains("Box \"invoice\": 5002 frames written since its last good sync no longer "
                                             "read back and are dropped."));
    EXPECT_EQ(box.keys(), (std::vector<Key>{"A-1"}));
    EXPECT_EQ(*box.get("A-1")->getIf<std::string>(), "queued");
    EXPECT_EQ(heard, (std::map<std::string, std::optional<std::string>>{{"A-1", "queued"}, {"A-3", std::nullopt}}));
    EXPECT_TRUE(flushed());
    fs->powerCut();
    auto& again = reopen("invoice");
    EXPECT_EQ(again.keys(), (std::vector<Key>{"A-1"}));
    EXPECT_EQ(*again.get("A-1")->getIf<std::string>(), "queued");
}

INSTANTIATE_TEST_SUITE_P(Sizes, DiskFaultTest, ::testing::Values(BoxSize{"small", 20}, BoxSize{"large", 400}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tuvek::testing
