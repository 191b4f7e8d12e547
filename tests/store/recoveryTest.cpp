#include "storeFixture.h"

#include "store/storeError.h"

namespace tuvek::testing {
namespace {

using store::Value;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kIntOne{1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};

TEST_F(StoreTest, DamagedTailIsCutAtFirstBadFrame) {
    const Bytes a = handFrame(textKey("a"), kIntOne);
    const Bytes b = handFrame(textKey("b"), kIntOne);
    const Bytes c = handFrame(textKey("c"), kIntOne);
    struct Case {
        const char* name;
        Bytes file;
        std::size_t kept;  // bytes left after opening
        std::size_t entries;
    };
    Bytes flipped = concat({a, b, c});
    flipped[a.size() + b.size() + 6] ^= 0x10;  // one bit inside the third frame
    Bytes shortLength = concat({a, b});
    putU32(shortLength, 7);  // a length below the minimum
    shortLength.resize(shortLength.size() + 10);
    Bytes tooLong = concat({a, b});
    putU32(tooLong, 1000);  // runs past the end of the file
    const Bytes threeBytes = concat({a, b, {9, 0, 0}});
    Bytes cutShort = concat({a, b, c});
    cutShort.resize(cutShort.size() - 1);

    const std::vector<Case> cases = {
        {"flipped bit in third frame", flipped, a.size() + b.size(), 2},
        {"length below 8", shortLength, a.size() + b.size(), 2},
        {"length past the end", tooLong, a.size() + b.size(), 2},
        {"fewer than 4 bytes left", threeBytes, a.size() + b.size(), 2},
        {"last frame cut short", cutShort, a.size() + b.size(), 2},
        {"damaged lone frame", Bytes{0, 0, 0, 0, 1, 2, 3, 4, 5}, 0, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        store.reset();
        console.clear();
        fs->setContents(path("tail"), tc.file);
        store = makeStore();
        auto& box = store->openBox("tail");
        EXPECT_EQ(box.length(), tc.entries);
        EXPECT_EQ(file("tail").size(), tc.kept);
        EXPECT_EQ(console, std::vector<std::string>{"Recovering corrupted box."});
        EXPECT_TRUE(damage.empty());  // a torn tail is no damage to report
        // The next frame lands right after the last good one.
        box.put("d", Value(2));
        auto& again = reopen("tail");
        EXPECT_EQ(again.length(), tc.entries + 1);
        EXPECT_TRUE(again.containsKey("d"));
    }
}

TEST_F(StoreTest, DamageInTheMiddleKeepsLaterFramesAndSavesTheCutBytes) {
    const Bytes a = handFrame(textKey("a"), kIntOne);
    const Bytes b = handFrame(textKey("b"), kIntOne);
    const Bytes c = handFrame(textKey("c"), kIntOne);
    const Bytes d = handFrame(textKey("d"), kIntOne);
    const Bytes delA = handFrame(textKey("a"), {});
    Bytes bFlipped = b;
    bFlipped[6] ^= 0x01;  // one bit of its key
    Bytes bLonger = b;
    bLonger[0] += 3;  // its length now reaches into the next frame
    Bytes bShorter = b;
    bShorter[0] = 9;  // its length ends inside itself
    Bytes dCut = d;
    dCut.resize(d.size() - 2);
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> keys;  // after opening
        Bytes keptFile;                 // the box file after opening
        Bytes side;                     // the side file's bytes
        std::size_t cuts;
        std::size_t keptAfter;
    };
    const std::vector<Case> cases = {
        {"flipped bit in the second of four frames", concat({a, bFlipped, c, d}), {"a", "c", "d"}, concat({a, c, d}),
         bFlipped, 1, 2},
        {"length too long", concat({a, bLonger, c, d}), {"a", "c", "d"}, concat({a, c, d}), bLonger, 1, 2},
        {"length too short", concat({a, bShorter, c, d}), {"a", "c", "d"}, concat({a, c, d}), bShorter, 1, 2},
        {"damaged first frame", concat({Bytes{0, 0, 0, 0}, a}), {"a"}, a, Bytes{0, 0, 0, 0}, 1, 1},
        {"two damaged stretches", concat({a, bFlipped, c, Bytes{7, 7}, d}), {"a", "c", "d"}, concat({a, c, d}),
         concat({bFlipped, Bytes{7, 7}}), 2, 2},
        {"damage, good frames, torn tail", concat({a, bFlipped, c, dCut}), {"a", "c"}, concat({a, c}),
         concat({bFlipped, dCut}), 2, 1},
        {"a deletion after the damage still applies", concat({a, bFlipped, delA, c}), {"c"}, c, bFlipped, 1, 2},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        store.reset();
        console.clear();
        damage.clear();
        fs->setContents(path("mid"), tc.file);
        store = makeStore();
        auto& box = store->openBox("mid");
        EXPECT_EQ(box.keys(), std::vector<store::Key>(tc.keys.begin(), tc.keys.end()));
        EXPECT_EQ(console, std::vector<std::string>{"Recovering corrupted box."});
        EXPECT_EQ(file("mid"), tc.keptFile);
        ASSERT_EQ(damage.size(), 1u);
        const store::DamageReport& r = damage[0];
        EXPECT_EQ(r.box, "mid");
        EXPECT_EQ(r.cuts.size(), tc.cuts);
        EXPECT_EQ(r.bytesCut, tc.side.size());
        EXPECT_EQ(r.framesKeptAfter, tc.keptAfter);
        EXPECT_EQ(r.sideError, "");
        // Named for the box, the time and the reason, beside the box file.
        EXPECT_EQ(r.sidePath.rfind(std::string(kFolder) + "/mid.damaged-20", 0), 0u) << r.sidePath;
        EXPECT_TRUE(r.sidePath.ends_with(".cut")) << r.sidePath;
        ASSERT_TRUE(fs->exists(r.sidePath));
        EXPECT_EQ(fs->contents(r.sidePath), tc.side);
        fs->remove(r.sidePath);

        // Writes follow the kept frames; the next open finds nothing to mend.
        box.put("e", Value(2));
        console.clear();
        auto& again = reopen("mid");
        EXPECT_EQ(again.length(), tc.keys.size() + 1);
        EXPECT_TRUE(again.containsKey("e"));
        EXPECT_TRUE(console.empty());
        EXPECT_EQ(damage.size(), 1u);
    }
}

TEST_F(StoreTest, OneFlippedBitInALargeBoxLosesOnlyItsFrame) {
    {
        auto& box = store->openBox("big");
        for (int i = 0; i < 2000; ++i) box.put(std::to_string(100000 + i), Value(std::string(40, 'x')));
    }
    store.reset();
    Bytes& bytes = file("big");
    const std::size_t frameSize = bytes.size() / 2000;
    bytes[1000 * frameSize + frameSize / 2] ^= 0x40;  // inside the 1001st frame
    store = makeStore();
    auto& box = store->openBox("big");
    EXPECT_EQ(box.length(), 1999u);
    EXPECT_FALSE(box.containsKey("101000"));
    EXPECT_TRUE(box.containsKey("101001"));
    EXPECT_TRUE(box.containsKey("101999"));
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].bytesCut, frameSize);
    EXPECT_EQ(damage[0].framesKeptAfter, 999u);
    EXPECT_EQ(file("big").size(), 1999 * frameSize);
}

TEST_F(StoreTest, UndecodableFrameWithGoodChecksumFailsOpenAndKeepsFile) {
    struct Case {
        const char* name;
        Bytes frame;
        const char* message;  // nullptr: only that it fails
    };
    const std::vector<Case> cases = {
        {"bad key marker", handFrame({2, 0, 0, 0, 0}, {0}), "Unsupported key type. Frame might be corrupted."},
        {"key longer than frame", handFrame({1, 9, 'a'}, {}), "Not enough bytes available."},
        {"text longer than frame", handFrame(textKey("k"), {4, 9, 0, 0, 0, 'a'}), "Not enough bytes available."},
        {"unregistered record", handFrame(textKey("k"), Bytes{34, 0}),
         "Cannot read, unknown typeId: 34. Did you forget to register an adapter?"},
        {"unassigned type byte", handFrame(textKey("k"), {13}),
         "Cannot read, unknown typeId: 13. Did you forget to register an adapter?"},
        {"invalid UTF-8 text", handFrame(textKey("k"), {4, 2, 0, 0, 0, 0xC3, 0x28}), nullptr},
        {"invalid UTF-8 key", handFrame({1, 1, 0xFF}, {0}), nullptr},
        {"integer not finite", handFrame(textKey("k"), {1, 0, 0, 0, 0, 0, 0, 0xF0, 0x7F}), nullptr},
        {"integer out of range", handFrame(textKey("k"), {1, 0, 0, 0, 0, 0, 0, 0xE0, 0x43}), nullptr},
        {"date out of range", handFrame(textKey("k"), {18, 0, 0, 0, 0, 0, 0, 0xF0, 0x7F, 1}), nullptr},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        store.reset();
        const Bytes contents = concat({handFrame(textKey("ok"), kIntOne), tc.frame});
        fs->setContents(path("bad"), contents);
        store = makeStore();
        try {
            store->openBox("bad");
            ADD_FAILURE() << "open succeeded";
        } catch (const store::StoreError& e) {
            if (tc.message) {
                EXPECT_STREQ(e.what(), tc.message);
            }
        }
        EXPECT_FALSE(store->isOpen("bad"));
        EXPECT_EQ(file("bad"), contents);
        // The box stays closed but can be tried again, and the lock is free.
        EXPECT_THROW(store->openBox("bad"), store::StoreError);
    }
}

TEST_F(StoreTest, CompactionFileAtOpen) {
    const Bytes live = handFrame(textKey("live"), kIntOne);
    const Bytes stale = handFrame(textKey("stale"), kIntOne);

    // Box file and compaction file: the compaction did not finish; keep the box file.
    fs->setContents(path("both"), live);
    fs->setContents(path("both", ".hivec"), stale);
    auto& both = store->openBox("both");
    EXPECT_TRUE(both.containsKey("live"));
    EXPECT_FALSE(both.containsKey("stale"));
    EXPECT_FALSE(fs->exists(path("both", ".hivec")));
    EXPECT_TRUE(console.empty());

    // Only the compaction file: the rename was cut short; it becomes the box file.
    fs->setContents(path("only", ".hivec"), live);
    auto& only = store->openBox("only");
    EXPECT_TRUE(only.containsKey("live"));
    EXPECT_EQ(console, std::vector<std::string>{"Restoring compacted file."});
    EXPECT_FALSE(fs->exists(path("only", ".hivec")));
    EXPECT_EQ(file("only"), live);
}

TEST_F(StoreTest, FailedAppendRollsBackAndNextFrameFollowsLastGoodOne) {
    auto& box = store->openBox("queue");
    box.put("a", Value(1));
    const std::size_t good = file("queue").size();
    int events = 0;
    box.listen([&](const store::BoxEvent&) { ++events; });
    loop.runAll();

    fs->writeBudget = 5;  // the next frame is cut after five bytes
    fs->failTruncate = true;  // and the partial frame cannot be dropped either
    EXPECT_THROW(box.put("a", Value(2)), store::StoreError);
    EXPECT_THROW(box.put("b", Value(3)), store::StoreError);
    EXPECT_EQ(*box.get("a")->getIf<std::int64_t>(), 1);
    EXPECT_FALSE(box.containsKey("b"));
    EXPECT_EQ(box.writePosition(), good);
    EXPECT_EQ(box.supersededFrames(), 0u);

    fs->writeBudget.reset();
    fs->failTruncate = false;
    box.put("c", Value(4));  // short frame over the longer garbage
    box.put("d", Value(5));
    loop.runAll();
    EXPECT_EQ(events, 2);  // only the two changes that happened

    auto& again = reopen("queue");
    EXPECT_EQ(again.keys(), (std::vector<store::Key>{"a", "c", "d"}));
    EXPECT_EQ(*again.get("a")->getIf<std::int64_t>(), 1);
}

TEST_F(StoreTest, CompactionOverShortenedFileFailsOnceThenStopsTrying) {
    auto& box = store->openBox("short");
    box.put("keep", Value(0));
    for (int i = 0; i < 61; ++i) box.put("k", Value(i));  // 60 superseded frames
    fs->readLimit = 10;  // the file ends before the frames the store knows of
    // 61 superseded: the compaction starts on a worker and fails there; the
    // write itself holds.
    EXPECT_NO_THROW(box.put("k", Value(61)));
    ASSERT_TRUE(loop.runUntil([&] { return !box.compacting(); }));
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), "Could not compact box \"short\": Could not compact box: Unexpected EOF.");
    EXPECT_EQ(*box.get("k")->getIf<std::int64_t>(), 61);
    EXPECT_TRUE(fs->exists(path("short", ".hivec")));
    EXPECT_NO_THROW(box.put("k", Value(62)));
    EXPECT_FALSE(box.compacting());  // no second attempt until reopened
}

}  // namespace
}  // namespace tuvek::testing
