#include "storeFixture.h"

#include "store/storeError.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>
#include <csignal>
#include <iterator>
#include <algorithm>
#include <atomic>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tuvek::testing {
namespace {

using store::Key;
using store::Value;

TEST_F(StoreTest, KeyOrderIntegersFirstThenTextsByUtf16Units) {
    auto& box = store->openBox("order");
    const std::vector<Key> inserted = {"b", Key(10), "\xEF\xBC\x81" /* U+FF01 */, "ab", Key(2),
                                       "\xF0\x9F\x98\x80" /* U+1F600 */, "a", "", "B"};
    for (const auto& k : inserted) box.put(k, Value(1));
    const std::vector<Key> expected = {Key(2), Key(10), "", "B", "a", "ab", "b", "\xF0\x9F\x98\x80", "\xEF\xBC\x81"};
    EXPECT_EQ(box.keys(), expected);
    EXPECT_EQ(reopen("order").keys(), expected);
}

TEST_F(StoreTest, LookupIsCaseInsensitive) {
    auto& box = store->openBox("ENV_STORE");
    EXPECT_EQ(&store->box("env_store"), &box);
    EXPECT_EQ(&store->openBox("Env_Store"), &box);
    EXPECT_EQ(box.path(), path("env_store"));
    EXPECT_THROW(store->box("nothing"), store::StoreError);
}

TEST_F(StoreTest, StoringTwiceLeavesTwoFramesAndCountsOneSuperseded) {
    auto& box = store->openBox("twice");
    box.put("k", Value("first"));
    box.put("k", Value("second"));
    const auto size = file("twice").size();
    box.remove("absent");
    EXPECT_EQ(file("twice").size(), size);  // deleting an absent key writes nothing
    auto& again = reopen("twice");
    EXPECT_EQ(*again.get("k")->getIf<std::string>(), "second");
    EXPECT_EQ(again.supersededFrames(), 1u);
}

TEST_F(StoreTest, AutomaticKeys) {
    auto& box = store->openBox("auto");
    EXPECT_EQ(box.add(Value("a")), 0u);
    EXPECT_EQ(box.add(Value("b")), 1u);
    EXPECT_EQ(box.add(Value("c")), 2u);
    box.remove(2);
    EXPECT_EQ(box.add(Value("d")), 3u);
    box.remove(3);
    // The frames that stored keys 2 and 3 are still in the file.
    auto& reopened = reopen("auto");
    EXPECT_EQ(reopened.add(Value("e")), 4u);
    reopened.remove(4);
    // Enough superseded frames to compact: the dropped frames no longer count.
    for (int i = 0; i < 61; ++i) reopened.put("pad", Value(i));
    ASSERT_TRUE(loop.runUntil([&] { return !reopened.compacting(); }));
    auto& compacted = reopen("auto");
    EXPECT_EQ(compacted.add(Value("f")), 2u);
    compacted.put(Key(100), Value());
    EXPECT_EQ(compacted.add(Value("g")), 101u);
    EXPECT_EQ(compacted.clear(), 6u);  // 0, 1, 2, 100, 101 and "pad"
    EXPECT_TRUE(file("auto").empty());
    EXPECT_EQ(compacted.add(Value("h")), 0u);
}

TEST_F(StoreTest, CompactionThresholds) {
    auto& one = store->openBox("one");
    for (int i = 0; i < 61; ++i) one.put("k", Value(i));
    EXPECT_EQ(one.supersededFrames(), 60u);  // not more than 60 yet
    EXPECT_FALSE(one.compacting());
    one.put("k", Value(61));  // 61 > 60 and 61/1 > 0.15: on a worker, even for one entry
    EXPECT_TRUE(one.compacting());
    ASSERT_TRUE(loop.runUntil([&] { return !one.compacting(); }));
    EXPECT_EQ(one.supersededFrames(), 0u);
    EXPECT_EQ(file("one"), handFrame(textKey("k"), {1, 0, 0, 0, 0, 0, 0x80, 0x4E, 0x40}));
    EXPECT_EQ(reopen("one").length(), 1u);

    auto& many = store->openBox("many");
    for (int i = 0; i < 500; ++i) many.put(Key(i), Value(i));
    for (int i = 0; i < 61; ++i) many.put(Key(i), Value(-i));
    EXPECT_FALSE(many.compacting());
    EXPECT_EQ(many.supersededFrames(), 61u);  // ratio 0.122: nothing compacted
    EXPECT_FALSE(fs->exists(path("many", ".hivec")));
}

TEST_F(StoreTest, CompactionKeepsLiveFramesInFileOrder) {
    auto& box = store->openBox("live");
    for (int i = 0; i < 10; ++i) box.put(Key(i), Value(i));
    for (int round = 0; round < 7; ++round)
        for (int i = 0; i < 10; i += 1) box.put(Key(i), Value(round * 100 + i));
    ASSERT_TRUE(loop.runUntil([&] { return !box.compacting(); }));
    EXPECT_EQ(box.supersededFrames(), 9u);  // compacted at the 61st replacement, 9 since
    box.put(Key(3), Value("after"));
    auto& again = reopen("live");
    EXPECT_EQ(*again.get(3)->getIf<std::string>(), "after");
    EXPECT_EQ(*again.get(9)->getIf<std::int64_t>(), 609);
}

TEST_F(StoreTest, ListenersRunLaterOncePerChange) {
    auto& box = store->openBox("events");
    std::vector<std::string> seen;
    box.listen([&](const store::BoxEvent& e) {
        seen.push_back(e.key.toString() + (e.deleted ? " deleted" : " stored"));
    });
    box.put("a", Value(1));
    box.put("b", Value(2));
    box.put("a", Value(3));
    box.remove("b");
    EXPECT_TRUE(seen.empty());  // never from inside the changing call
    loop.runAll();
    EXPECT_EQ(seen, (std::vector<std::string>{"a stored", "b stored", "a stored", "b deleted"}));

    seen.clear();
    box.put("c", Value(1));
    EXPECT_EQ(box.clear(), 2u);
    loop.runAll();
    EXPECT_EQ(seen, (std::vector<std::string>{"c stored", "a deleted", "c deleted"}));
}

TEST_F(StoreTest, BoundRecords) {
    auto& box = store->openBox("notes");
    auto n = note("hello", 1);
    box.put("x", Value(n));
    EXPECT_EQ(n->box(), &box);
    EXPECT_EQ(*n->key(), Key("x"));
    box.put("x", Value(n));                               // same key again is fine
    EXPECT_THROW(box.put("y", Value(n)), store::StoreError);  // a second key is not
    EXPECT_THROW(store->openBox("other").put("x", Value(n)), store::StoreError);

    n->text = "changed";
    n->save();
    EXPECT_EQ(reopen("notes").getRecord<Note>("x")->text, "changed");

    auto& box2 = store->box("notes");
    auto read = box2.getRecord<Note>("x");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->box(), &box2);  // records read from the file are bound too
    box2.put("x", Value(note("replacement")));
    EXPECT_FALSE(read->isInBox());
    try {
        read->save();
        FAIL();
    } catch (const store::StoreError& e) {
        EXPECT_STREQ(e.what(), "This object is currently not in a box.");
    }
    auto replacement = box2.getRecord<Note>("x");
    box2.remove("x");
    EXPECT_FALSE(replacement->isInBox());
}

TEST_F(StoreTest, KeysAndValuesWithoutEncodingFailBeforeAnythingChanges) {
    auto& box = store->openBox("reject");
    box.put("keep", Value(1));
    const Bytes before = file("reject");
    struct Unregistered : store::Record {};
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"text key of 256 bytes", [&] { box.put(std::string(256, 'x'), Value(1)); }},
        {"text key with invalid UTF-8", [&] { box.put(std::string("\xC0\xAF"), Value(1)); }},
        {"text key with a lone surrogate", [&] { box.put(std::string("\xED\xA0\x80"), Value(1)); }},
        {"negative integer key", [&] { box.put(Key(-1), Value(1)); }},
        {"integer key past 32 bits", [&] { box.put(Key(std::int64_t{1} << 32), Value(1)); }},
        {"text value with invalid UTF-8", [&] { box.put("keep", Value(std::string("\xFF"))); }},
        {"integer that rounds past 2^63", [&] { box.put("keep", Value(INT64_MAX)); }},
        {"date past the range", [&] { box.put("keep", Value(store::DateTime{8'640'000'000'000'001'000, true})); }},
        {"nested invalid text", [&] { box.put("keep", Value(store::ValueList{Value(1), Value("\xFE")})); }},
        {"deleting an over-long key", [&] { box.remove(std::string(300, 'y')); }},
    };
    for (const auto& [name, op] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(op(), store::StoreError);
        EXPECT_EQ(file("reject"), before);
        EXPECT_EQ(box.length(), 1u);
        EXPECT_EQ(*box.get("keep")->getIf<std::int64_t>(), 1);
    }
    try {
        box.put("keep", Value(std::make_shared<Unregistered>()));
        FAIL();
    } catch (const store::StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot write, unknown type: "), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(". Did you forget to register an adapter?"), std::string::npos);
    }
    box.put(std::string(255, 'x'), Value(1));  // the longest key that fits
    EXPECT_EQ(reopen("reject").length(), 2u);
}

TEST_F(StoreTest, AFrameEncodedOnAnotherThreadIsStoredAsPutStoresIt) {
    auto& direct = store->openBox("direct");
    auto& ahead = store->openBox("ahead");
    direct.put("n", Value(note("hello", 7)));
    auto n = note("hello", 7);
    std::optional<store::EncodedFrame> frame;
    std::thread([&] { frame = store::encodeFrame(store->registry(), "n", Value(n)); }).join();
    ahead.put(std::move(*frame), Value(n));
    EXPECT_EQ(file("ahead"), file("direct"));
    EXPECT_EQ(n->box(), &ahead);  // bound as put binds it
    EXPECT_EQ(ahead.getRecord<Note>("n"), n);

    const Bytes before = file("ahead");
    store::Store other("/data/other", loop.executor(), {.fileSystem = fs});
    other.registry().add<NoteCodec>();
    const std::vector<std::pair<std::string, std::function<void()>>> refused = {
        {"encoded with another store's codecs",
         [&] { ahead.put(store::encodeFrame(other.registry(), "m", Value(note("m"))), Value(note("m"))); }},
        {"a record stored under another key", [&] { ahead.put(store::encodeFrame(store->registry(), "m", Value(n)), Value(n)); }},
    };
    for (const auto& [name, op] : refused) {
        SCOPED_TRACE(name);
        EXPECT_THROW(op(), store::StoreError);
        EXPECT_EQ(file("ahead"), before);
        EXPECT_EQ(ahead.length(), 1u);
    }
    EXPECT_EQ(reopen("ahead").getRecord<Note>("n")->count, 7);
}

// The frames of a box, taken before a clear, put it back as it was stored:
// each entry's last value, not a change made since through a held record;
// an entry whose frame no longer reads back as written is left out.
TEST_F(StoreTest, FramesTakenBeforeAClearPutTheBoxBack) {
    auto& box = store->openBox("undo");
    box.put("a", Value(note("a", 1)));
    box.put(Key(3), Value(7));
    box.put("b", Value(note("b", 2)));
    box.put("a", Value(note("a", 5)));
    const auto held = box.getRecord<Note>("b");
    held->count = 99;  // never stored
    auto frames = box.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].key, Key(3));
    EXPECT_EQ(frames[1].key, Key("a"));
    EXPECT_EQ(frames[2].key, Key("b"));
    EXPECT_EQ(box.clear(), 3u);
    for (auto& frame : frames) box.putFrame(std::move(frame));
    const auto expectAsStored = [](const store::Box& b) {
        EXPECT_EQ(b.keys(), (std::vector<Key>{Key(3), "a", "b"}));
        EXPECT_EQ(*b.get(Key(3))->getIf<std::int64_t>(), 7);
        EXPECT_EQ(b.getRecord<Note>("a")->count, 5);
        EXPECT_EQ(b.getRecord<Note>("b")->count, 2) << "the value as stored";
    };
    expectAsStored(box);
    auto& again = reopen("undo");
    expectAsStored(again);

    file("undo").back() ^= 0x01;  // the last frame written, "b"'s, changed on the disk
    const auto left = again.frames();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].key, Key(3));
    EXPECT_EQ(left[1].key, Key("a"));
}

TEST_F(StoreTest, FlushSharesOneSyncAmongConcurrentCallers) {
    auto& box = store->openBox("durable");
    int done = 0;
    box.flush([&](std::exception_ptr e) { done += e ? 100 : 1; });  // nothing written: no sync
    ASSERT_TRUE(loop.runUntil([&] { return done == 1; }));
    EXPECT_EQ(fs->syncCount(), 0);

    for (int i = 0; i < 5; ++i) {
        box.put(Key(i), Value(i));
        box.flush([&](std::exception_ptr e) { done += e ? 100 : 1; });
    }
    ASSERT_TRUE(loop.runUntil([&] { return done == 6; }));
    // The first sync starts at once; the four callers that arrived during it share the second.
    EXPECT_LE(fs->syncCount(), 2);
    EXPECT_GE(fs->syncCount(), 1);

    fs->failSync = true;
    box.put("x", Value(1));
    std::exception_ptr error;
    bool finished = false;
    box.flush([&](std::exception_ptr e) {
        error = e;
        finished = true;
    });
    ASSERT_TRUE(loop.runUntil([&] { return finished; }));
    EXPECT_TRUE(error);
}

// After a failed sync the kernel may have dropped the pages it could not
// write, so a later sync's success says nothing of them.
TEST_F(StoreTest, AFailedSyncIsRepairedByARewriteOrFailsEveryLaterFlush) {
    const auto flushFails = [&](store::Box& box) {
        std::optional<std::exception_ptr> result;
        box.flush([&](std::exception_ptr e) { result = e; });
        EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
        return result.value_or(nullptr) != nullptr;
    };
    {
        SCOPED_TRACE("one sync fails: the box is rewritten");
        auto& box = store->openBox("repaired");
        box.put("a", Value(1));
        box.put("a", Value(2));
        ASSERT_EQ(box.supersededFrames(), 1u);
        fs->failSyncs = 1;
        EXPECT_TRUE(flushFails(box));
        EXPECT_EQ(box.supersededFrames(), 0u);
        box.put("b", Value(3));
        EXPECT_FALSE(flushFails(box));
    }
    {
        SCOPED_TRACE("the rewrite fails too: no later flush succeeds");
        auto& box = store->openBox("broken");
        box.put("a", Value(1));
        fs->failSync = true;
        EXPECT_TRUE(flushFails(box));
        fs->failSync = false;
        EXPECT_TRUE(flushFails(box));
        box.put("b", Value(2));
        EXPECT_TRUE(flushFails(box));
    }
    {
        SCOPED_TRACE("a sync of the file the rewrite replaced fails late: nothing more fails");
        auto& box = store->openBox("late");
        box.put("a", Value(1));
        fs->holdNextSync();
        std::optional<std::exception_ptr> first;
        box.flush([&](std::exception_ptr e) { first = e; });
        ASSERT_TRUE(loop.runUntil([&] { return fs->heldSync(); }));
        box.put("b", Value(2));
        fs->failSyncs = 1;
        EXPECT_TRUE(flushFails(box));  // the second sync fails; the box is rewritten
        EXPECT_TRUE(first.has_value() && *first);  // the failed sync covered "a" too
        fs->failSync = true;
        fs->releaseHeldSync();  // the held sync, of the old file, now fails
        ASSERT_TRUE(loop.runUntil([&] { return !fs->heldSync() && fs->syncCount() >= 4; }));
        loop.runUntil([] { return false; }, std::chrono::milliseconds(50));
        fs->failSync = false;
        box.put("c", Value(3));
        EXPECT_FALSE(flushFails(box));
    }
    // Opened again, the box reads what its file holds and its syncs succeed.
    auto& again = reopen("broken");
    EXPECT_EQ(again.length(), 2u);
    again.put("c", Value(3));
    EXPECT_FALSE(flushFails(again));
}

TEST_F(StoreTest, FlushIsNotHeldUpByASlowSyncThatBeganBeforeItsWrite) {
    auto& box = store->openBox("durable");
    fs->holdNextSync();
    bool firstDone = false;
    bool secondDone = false;
    box.put("a", Value(1));
    box.flush([&](std::exception_ptr e) { firstDone = !e; });
    ASSERT_TRUE(loop.runUntil([&] { return fs->heldSync(); }));

    // Written after the held sync began, so only a sync of its own covers it;
    // that sync covers the first write too.
    box.put("b", Value(2));
    box.flush([&](std::exception_ptr e) { secondDone = !e; });
    const bool bothWhileHeld = loop.runUntil([&] { return firstDone && secondDone; });
    const int syncsWhileHeld = fs->syncCount();
    fs->releaseHeldSync();
    EXPECT_TRUE(bothWhileHeld);
    EXPECT_EQ(syncsWhileHeld, 1);
    ASSERT_TRUE(loop.runUntil([&] { return fs->syncCount() == 2; }));
    loop.runAll();
}

// The real file layer: permissions, lock files and locking between holders.
class PosixStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tuvek-store-XXXXXX";
        root = mkdtemp(tmpl);
        folder = root + "/nested/boxes/";
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::unique_ptr<store::Store> make(std::shared_ptr<store::FileSystem> fileSystem = store::posixFileSystem()) {
        store::StoreOptions o;
        o.console = [](std::string_view) {};
        o.fileSystem = std::move(fileSystem);
        return std::make_unique<store::Store>(folder, loop.executor(), o);
    }
    // Runs `hold` in a child process, which calls `ready` once it holds what
    // it means to; then the child ends or is killed.
    struct Holder {
        pid_t pid;
        bool ready;
    };
    static Holder forkHolder(const std::function<void(const std::function<void()>& ready)>& hold) {
        int ready[2];
        if (::pipe(ready) != 0) return {-1, false};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            try {
                hold([&] {
                    const char said = 'r';
                    [[maybe_unused]] auto n = ::write(ready[1], &said, 1);
                });
            } catch (...) {
            }
            ::_exit(1);
        }
        ::close(ready[1]);
        char said = 0;
        const bool saidReady = pid > 0 && ::read(ready[0], &said, 1) == 1 && said == 'r';
        ::close(ready[0]);
        return {pid, saidReady};
    }
    std::string root, folder;
    ManualExecutor loop;
};

TEST_F(PosixStoreTest, SecondHolderCannotOpenALockedBox) {
    auto first = make();
    auto& box = first->openBox("invoice");
    box.put("INV-1", Value("x"));
    const std::string base = root + "/nested/boxes/invoice";
    EXPECT_TRUE(std::filesystem::exists(base + ".lock"));
    struct stat st {};
    ASSERT_EQ(::stat((root + "/nested/boxes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((base + ".hive").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto second = make();
    EXPECT_THROW(second->openBox("INVOICE"), store::StoreError);
    first->closeBox("invoice");
    EXPECT_FALSE(std::filesystem::exists(base + ".lock"));
    EXPECT_EQ(second->openBox("invoice").length(), 1u);
}

// The real file layer, with a hook just before each call that touches the
// folder: what a second process does meanwhile.
class FileSystemWithHook final : public store::FileSystem {
public:
    std::shared_ptr<store::File> open(const std::string& path, Mode mode) override {
        call("open", path);
        return real_->open(path, mode);
    }
    bool exists(const std::string& path) override { return real_->exists(path); }
    void remove(const std::string& path) override {
        call("remove", path);
        real_->remove(path);
    }
    void rename(const std::string& from, const std::string& to) override {
        call("rename", from);
        real_->rename(from, to);
    }
    void createDirectories(const std::string& path) override { real_->createDirectories(path); }
    void syncDirectory(const std::string& path) override {
        call("syncDirectory", path);
        real_->syncDirectory(path);
    }
    std::unique_ptr<store::FileLock> lockExclusive(const std::string& path) override {
        call("lockExclusive", path);
        return real_->lockExclusive(path);
    }
    std::unique_ptr<store::FileLock> lockDataFile(const std::string& path) override {
        call("lockDataFile", path);
        return real_->lockDataFile(path);
    }
    // May clear itself.
    std::function<void(std::string_view call, const std::string& path)> before;

private:
    void call(std::string_view name, const std::string& path) {
        if (auto hook = before) hook(name, path);
    }
    std::shared_ptr<store::FileSystem> real_ = store::posixFileSystem();
};

// A second process opens while the first closes, as its lock file goes; a
// third opens after. At no time do two of them hold the box.
TEST_F(PosixStoreTest, OneHolderWhileTheHolderClosesAndOthersOpen) {
    auto hooked = std::make_shared<FileSystemWithHook>();
    auto first = make(hooked);
    first->openBox("invoice").put("INV-1", Value("x"));

    auto second = make();
    bool secondHolds = false;
    hooked->before = [&](std::string_view call, const std::string& path) {
        if (call != "remove") return;
        hooked->before = {};
        ASSERT_EQ(path, folder + "invoice.lock");
        try {
            second->openBox("invoice");
            secondHolds = true;
        } catch (const store::StoreError&) {
        }
    };
    first->closeBox("invoice");
    auto third = make();
    bool thirdHolds = false;
    try {
        third->openBox("invoice");
        thirdHolds = true;
    } catch (const store::StoreError&) {
    }
    EXPECT_FALSE(secondHolds && thirdHolds) << "two processes hold the box";
    EXPECT_TRUE(secondHolds || thirdHolds);
    // Whoever holds it keeps it against the other.
    store::Store& holder = secondHolds ? *second : *third;
    store::Store& other = secondHolds ? *third : *second;
    EXPECT_THROW(other.openBox("invoice"), store::StoreError);
    EXPECT_EQ(holder.box("invoice").length(), 1u);
}

// What a cleaning tool or a sync client may do to a held box's lock file,
// after what the holder has done to its box file.
struct LockFileMishap {
    const char* name;
    bool replaced;  // by a rename over it; else deleted
    enum class Before { opened, compacted, openedOverDamage } before;
    friend void PrintTo(const LockFileMishap& m, std::ostream* out) { *out << m.name; }
};

class LockFileMishapTest : public PosixStoreTest, public ::testing::WithParamInterface<LockFileMishap> {
protected:
    static std::string bytesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static ino_t inodeOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    bool flushed(store::Box& box) {
        std::optional<std::exception_ptr> result;
        box.flush([&](std::exception_ptr e) { result = e; });
        return loop.runUntil([&] { return result.has_value(); }) && !*result;
    }
};

// A second copy of the app never holds the box beside the first, and the
// holder's files stay as they were. Once the holder closes, the box opens
// with every frame it acknowledged.
TEST_P(LockFileMishapTest, ASecondCopyNeverHoldsTheBox) {
    const std::string boxFile = folder + "queue.hive";
    const std::string lock = folder + "queue.lock";
    const LockFileMishap& mishap = GetParam();
    if (mishap.before == LockFileMishap::Before::openedOverDamage) {
        auto writer = make();
        auto& box = writer->openBox("queue");
        for (int i = 0; i < 5; ++i) box.put(Key(i), Value(std::string(100, 'x')));
        writer.reset();
        std::fstream f(boxFile, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(2 * 100 + 50);  // inside the third frame: cut out, and the box rewritten
        f.put('!');
    }
    const ino_t before = inodeOf(boxFile);
    auto first = make();
    auto& held = first->openBox("queue");
    held.put("a", Value(1));
    if (mishap.before == LockFileMishap::Before::compacted) {
        for (int i = 0; i < 100; ++i) held.put("same", Value(i));
        ASSERT_TRUE(loop.runUntil([&] { return !held.compacting(); }));
    }
    ASSERT_TRUE(flushed(held));
    if (mishap.before != LockFileMishap::Before::opened)
        ASSERT_NE(inodeOf(boxFile), before) << "no file was renamed over the box file";

    std::filesystem::remove(lock);
    if (mishap.replaced) {
        std::ofstream(folder + "elsewhere") << "";
        std::filesystem::rename(folder + "elsewhere", lock);
    }
    const std::string bytes = bytesOf(boxFile);
    auto second = make();
    EXPECT_THROW(second->openBox("queue"), store::StoreError) << "a second copy holds the box";
    EXPECT_EQ(bytesOf(boxFile), bytes);
    EXPECT_FALSE(std::filesystem::exists(folder + "queue.hivec"));

    held.put("b", Value(2));
    ASSERT_TRUE(flushed(held));
    const std::size_t entries = held.length();
    EXPECT_THROW(second->openBox("queue"), store::StoreError) << "a second copy holds the box";
    first->closeBox("queue");
    auto& reopened = second->openBox("queue");
    EXPECT_EQ(reopened.length(), entries);
    ASSERT_TRUE(reopened.get("b"));
    EXPECT_EQ(*reopened.get("b")->getIf<std::int64_t>(), 2);
    auto third = make();
    EXPECT_THROW(third->openBox("queue"), store::StoreError) << "a third copy holds the box beside the second";
    second->closeBox("queue");
    EXPECT_FALSE(std::filesystem::exists(lock));
    EXPECT_EQ(third->openBox("queue").length(), entries);
}

INSTANTIATE_TEST_SUITE_P(
    ByHand, LockFileMishapTest,
    ::testing::Values(LockFileMishap{"Deleted", false, LockFileMishap::Before::opened},
                      LockFileMishap{"Replaced", true, LockFileMishap::Before::opened},
                      LockFileMishap{"DeletedAfterACompaction", false, LockFileMishap::Before::compacted},
                      LockFileMishap{"ReplacedAfterACompaction", true, LockFileMishap::Before::compacted},
                      LockFileMishap{"DeletedAfterAnOpenCutOutDamage", false, LockFileMishap::Before::openedOverDamage}),
    [](const auto& info) { return std::string(info.param.name); });

// Another process holds the box and its lock file is gone: this one cannot
// open it until that process dies, and then opens it at once with every
// frame the holder acknowledged.
TEST_F(PosixStoreTest, AKilledHolderFreesItsBoxAtOnceThoughItsLockFileWasGone) {
    const auto [holder, holds] = forkHolder([&](const std::function<void()>& ready) {
        auto s = make();
        auto& box = s->openBox("queue");
        for (int i = 0; i < 3; ++i) box.put(Key(i), Value(i));
        bool durable = false;
        box.flush([&](std::exception_ptr e) { durable = !e; });
        if (!loop.runUntil([&] { return durable; })) return;
        ready();
        for (;;) ::pause();  // holds the box until killed
    });
    ASSERT_GE(holder, 0);
    std::filesystem::remove(folder + "queue.lock");
    auto other = make();
    bool refused = false;
    if (holds) {
        try {
            other->openBox("queue");
        } catch (const store::StoreError&) {
            refused = true;
        }
    }
    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_TRUE(holds) << "the holder did not open its box";
    EXPECT_TRUE(refused) << "two processes held the box";
    auto& box = other->openBox("queue");
    EXPECT_EQ(box.length(), 3u);
}

// A box file gone and its compaction file left: two copies open at once, the
// lock file deleted between their locks. The first restores the compaction
// file between the second's look and its lock; the second must not take a new
// empty compaction file for the box.
TEST_F(PosixStoreTest, ASecondCopyDoesNotRestoreACompactionFileTheFirstRestored) {
    {
        auto writer = make();
        auto& box = writer->openBox("queue");
        for (int i = 0; i < 3; ++i) box.put(Key(i), Value(i));
    }
    std::filesystem::rename(folder + "queue.hive", folder + "queue.hivec");

    auto hooked = std::make_shared<FileSystemWithHook>();
    auto second = make(hooked);
    auto first = make();
    store::Box* held = nullptr;
    hooked->before = [&](std::string_view call, const std::string& path) {
        if (call != "lockDataFile") return;
        hooked->before = {};
        EXPECT_EQ(path, folder + "queue.hivec");
        std::filesystem::remove(folder + "queue.lock");
        held = &first->openBox("queue");
    };
    EXPECT_THROW(second->openBox("queue"), store::StoreError) << "a second copy holds the box";
    ASSERT_TRUE(held) << "the first copy did not open";
    EXPECT_EQ(held->length(), 3u);
    held->put("k", Value(3));
    std::optional<std::exception_ptr> flushed;
    held->flush([&](std::exception_ptr e) { flushed = e; });
    ASSERT_TRUE(loop.runUntil([&] { return flushed.has_value(); }));
    EXPECT_FALSE(*flushed);
    first->closeBox("queue");
    EXPECT_EQ(second->openBox("queue").length(), 4u);
}

// Real processes open, write, compact and close one box in turn while its
// lock file is deleted or replaced every few milliseconds. No two ever hold
// it at once, no open fails for another reason than the lock, and every frame
// acknowledged as durable is there at the end.
TEST_F(PosixStoreTest, ProcessesRacingWhileTheLockFileKeepsGoingNeverShareTheBox) {
    constexpr int kCopies = 4;
    constexpr int kRounds = 40;  // holds per copy
    constexpr int kTries = 20000;
    struct Shared {
        std::atomic<int> holding[kCopies];
        std::atomic<int> acked[kCopies];
        std::atomic<int> holds, refusals, overlaps, otherFailures;
    };
    void* mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto* shared = new (mem) Shared{};
    std::filesystem::create_directories(folder);

    std::vector<pid_t> copies;
    for (int me = 0; me < kCopies; ++me) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid != 0) {
            copies.push_back(pid);
            continue;
        }
        int code = 0;
        try {
            auto s = make();
            for (int round = 0, tries = 0; round < kRounds && tries < kTries; ++tries) {
                store::Box* box = nullptr;
                try {
                    box = &s->openBox("queue");
                } catch (const store::StoreError& e) {
                    const bool locked = std::string(e.what()).find("open elsewhere") != std::string::npos;
                    ++(locked ? shared->refusals : shared->otherFailures);
                    if (!locked) std::fprintf(stderr, "open failed: %s\n", e.what());
                    ::usleep(static_cast<useconds_t>(tries % 7) * 100);
                    continue;
                }
                shared->holding[me] = 1;
                ++shared->holds;
                for (int other = 0; other < kCopies; ++other)
                    if (other != me && shared->holding[other]) ++shared->overlaps;
                const int n = shared->acked[me];
                box->put("c" + std::to_string(me) + "-" + std::to_string(n), Value(n));
                if (round % 3 != 0)
                    for (int i = 0; i < 100; ++i) box->put("same", Value(i));  // starts a compaction
                std::optional<std::exception_ptr> flushed;
                box->flush([&](std::exception_ptr e) { flushed = e; });
                if (!loop.runUntil([&] { return flushed.has_value(); }) || *flushed) code = 2;
                else shared->acked[me] = n + 1;
                // Some close mid-compaction, some hold the compacted file a while.
                if (round % 3 == 2) {
                    if (!loop.runUntil([&] { return !box->compacting(); })) code = 3;
                    ::usleep(1000);
                }
                for (int other = 0; other < kCopies; ++other)
                    if (other != me && shared->holding[other]) ++shared->overlaps;
                shared->holding[me] = 0;
                bool closed = false;
                s->closeBox("queue", [&] { closed = true; });
                if (!loop.runUntil([&] { return closed; })) code = 4;
                ++round;
            }
        } catch (...) {
            code = 5;
        }
        ::_exit(code);
    }

    std::atomic<bool> done{false};
    int mishaps = 0;
    std::thread cleaner([&] {
        std::mt19937 random(7);
        const std::string lock = folder + "queue.lock";
        const std::string other = folder + "elsewhere";
        while (!done) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            std::error_code ignored;
            if (random() % 2) {
                std::ofstream(other) << "";
                std::filesystem::rename(other, lock, ignored);
            } else {
                std::filesystem::remove(lock, ignored);
            }
            ++mishaps;
        }
    });
    for (const pid_t pid : copies) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy ended with " << status;
    }
    done = true;
    cleaner.join();

    std::cout << shared->holds << " holds, " << shared->refusals << " refused, " << mishaps
              << " lock file mishaps" << std::endl;
    EXPECT_EQ(shared->overlaps, 0) << "two processes held the box";
    EXPECT_EQ(shared->otherFailures, 0);
    EXPECT_GT(shared->refusals, 0) << "the copies never met";
    auto s = make();
    auto& box = s->openBox("queue");
    for (int me = 0; me < kCopies; ++me)
        for (int n = 0; n < shared->acked[me]; ++n)
            EXPECT_TRUE(box.get("c" + std::to_string(me) + "-" + std::to_string(n))) << me << "-" << n;
    ::munmap(mem, sizeof(Shared));
}

// At each call the holder's compaction makes (before it locks the compaction
// file, before it opens it, before the rename, before the folder sync), the
// lock file is deleted and a second copy tries to open the box: refused, it
// leaves both files where they were. The holder keeps on, or closes in the
// middle; then the box opens with every frame.
TEST_F(PosixStoreTest, ASecondCopyOpeningAtEachStepOfTheHoldersCompactionIsRefused) {
    const auto inodeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    for (const bool closeMidway : {false, true}) {
        SCOPED_TRACE(closeMidway ? "closed midway" : "kept open");
        const std::string name = closeMidway ? "closing" : "kept";
        const std::string boxFile = folder + name + ".hive";
        const std::string compaction = folder + name + ".hivec";
        auto hooked = std::make_shared<FileSystemWithHook>();
        auto first = make(hooked);
        auto second = make();
        auto& held = first->openBox(name);
        held.put("a", Value(1));

        std::vector<std::string> tried;
        int held2 = 0;
        hooked->before = [&](std::string_view call, const std::string& path) {
            if (call == "remove" && path == folder + name + ".lock") return;  // the holder has let go
            tried.push_back(std::string(call));
            std::filesystem::remove(folder + name + ".lock");
            const ino_t box = inodeOf(boxFile), side = inodeOf(compaction);
            try {
                second->openBox(name);
                ++held2;
            } catch (const store::StoreError&) {
            }
            EXPECT_EQ(inodeOf(boxFile), box) << call;
            EXPECT_EQ(inodeOf(compaction), side) << call;
        };
        for (int i = 0; i < 100; ++i) held.put("same", Value(i));
        ASSERT_TRUE(held.compacting());
        bool closed = false;
        if (closeMidway) first->closeBox(name, [&] { closed = true; });
        else held.put("b", Value(2));
        ASSERT_TRUE(loop.runUntil([&] { return closeMidway ? closed : !held.compacting(); }));
        hooked->before = {};
        EXPECT_EQ(held2, 0) << "a second copy held the box";
        // A close stops the copy: the compaction file is never renamed.
        const std::vector<std::string> steps = closeMidway ? std::vector<std::string>{"lockDataFile", "open"}
                                                           : std::vector<std::string>{"lockDataFile", "open", "rename",
                                                                                      "syncDirectory"};
        for (const std::string& step : steps)
            EXPECT_NE(std::find(tried.begin(), tried.end(), step), tried.end()) << step;
        if (!closeMidway) {
            std::optional<std::exception_ptr> flushed;
            held.flush([&](std::exception_ptr e) { flushed = e; });
            ASSERT_TRUE(loop.runUntil([&] { return flushed.has_value(); }));
            EXPECT_FALSE(*flushed);
            first.reset();
        }
        auto& reopened = second->openBox(name);
        EXPECT_FALSE(std::filesystem::exists(compaction));
        EXPECT_EQ(reopened.length(), closeMidway ? 2u : 3u);
        EXPECT_EQ(*reopened.get("same")->getIf<std::int64_t>(), 99);
    }
}

// Opens, refused opens, closes, compactions (finished, and cut short by a
// close) and restores of a compaction file, a thousand times over: no
// descriptor or lock is left behind (a lock kept would refuse the next open).
TEST_F(PosixStoreTest, ManyOpensClosesAndCompactionsLeaveNoDescriptorBehind) {
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    auto first = make();
    auto second = make();
    first->openBox("queue").put("warm", Value(0));
    first->closeBox("queue");
    const auto before = openDescriptors();
    for (int round = 0; round < 1000; ++round) {
        auto& box = first->openBox("queue");
        box.put(Key(round), Value(round));
        EXPECT_THROW(second->openBox("queue"), store::StoreError);
        if (round % 10 == 1) {
            for (int i = 0; i < 100; ++i) box.put("same", Value(i));
            if (round % 20 == 1) ASSERT_TRUE(loop.runUntil([&] { return !box.compacting(); }));
        }
        bool closed = false;
        first->closeBox("queue", [&] { closed = true; });
        ASSERT_TRUE(loop.runUntil([&] { return closed; }));
        if (round % 100 == 50) std::filesystem::rename(folder + "queue.hive", folder + "queue.hivec");
    }
    // A worker may still hold a file for a moment after it reported: counted
    // once the workers are gone.
    first.reset();
    second.reset();
    loop.runAll();
    EXPECT_EQ(openDescriptors(), before);
    auto again = make();
    auto& box = again->openBox("queue");
    EXPECT_EQ(box.length(), 1002u);
    EXPECT_EQ(*box.get(Key(999))->getIf<std::int64_t>(), 999);
}

// The holder is killed at each step of a compaction (its lock file gone by
// then): the box opens at once in another process, with every frame the
// holder acknowledged and no compaction file left.
TEST_F(PosixStoreTest, AHolderKilledAtEachStepOfACompactionLeavesItsFramesToTheNext) {
    for (const std::string step : {"lockDataFile", "open", "rename", "syncDirectory"}) {
        SCOPED_TRACE(step);
        const std::string name = "killed-at-" + step;
        const auto [holder, acknowledged] = forkHolder([&](const std::function<void()>& ready) {
            auto hooked = std::make_shared<FileSystemWithHook>();
            auto s = make(hooked);
            auto& box = s->openBox(name);
            for (int i = 0; i < 5; ++i) box.put(Key(i), Value(i));
            std::optional<std::exception_ptr> flushed;
            box.flush([&](std::exception_ptr e) { flushed = e; });
            if (!loop.runUntil([&] { return flushed.has_value(); }) || *flushed) return;
            ready();
            std::filesystem::remove(folder + name + ".lock");
            hooked->before = [&](std::string_view call, const std::string&) {
                if (call == step) ::kill(::getpid(), SIGKILL);
            };
            for (int i = 0; i < 100; ++i) box.put("same", Value(i));
            loop.runUntil([&] { return !box.compacting(); });  // the step never came
        });
        ASSERT_GE(holder, 0);
        int status = 0;
        ::waitpid(holder, &status, 0);
        ASSERT_TRUE(acknowledged);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "ended with " << status;
        auto other = make();
        auto& box = other->openBox(name);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(box.get(Key(i))) << i;
        EXPECT_FALSE(std::filesystem::exists(folder + name + ".hivec"));
    }
}

// A second process fails to open a box the first holds, and leaves its
// compaction file alone.
TEST_F(PosixStoreTest, AFailedOpenLeavesTheHoldersCompactionFileAlone) {
    auto first = make();
    first->openBox("queue").put("k", Value(1));
    const std::string compaction = folder + "queue.hivec";
    { std::ofstream(compaction) << "a compaction under way"; }
    auto second = make();
    EXPECT_THROW(second->openBox("queue"), store::StoreError);
    EXPECT_TRUE(std::filesystem::exists(compaction));
}

TEST_F(PosixStoreTest, FlushAndCompactionOnRealFiles) {
    auto s = make();
    auto& box = s->openBox("queue");
    bool flushed = false;
    for (int i = 0; i < 200; ++i) box.put("same", Value(i));
    box.flush([&](std::exception_ptr e) { flushed = !e; });
    ASSERT_TRUE(loop.runUntil([&] { return flushed && !box.compacting(); }));
    EXPECT_FALSE(std::filesystem::exists(root + "/nested/boxes/queue.hivec"));
    s.reset();
    auto again = make();
    EXPECT_EQ(*again->openBox("queue").get("same")->getIf<std::int64_t>(), 199);
}

}  // namespace
}  // namespace tuvek::testing

namespace tuvek::testing {
namespace {

// Opening reads a mapped file; a large one is released as it goes. A cut tail
// is still found and cut on real files.
TEST_F(PosixStoreTest, LargeBoxWithCutTailOpensFromRealFile) {
    const std::string value(1000, 'v');
    {
        auto s = make();
        auto& box = s->openBox("big");
        for (int i = 0; i < 12000; ++i) box.put(Key(i), Value(value));
    }
    const std::string file = folder + "big.hive";
    const auto full = std::filesystem::file_size(file);
    std::filesystem::resize_file(file, full - 3);
    std::vector<std::string> lines;
    store::StoreOptions o;
    o.console = [&](std::string_view l) { lines.emplace_back(l); };
    store::Store s(folder, loop.executor(), o);
    auto& box = s.openBox("big");
    EXPECT_EQ(box.length(), 11999u);
    EXPECT_EQ(lines, std::vector<std::string>{"Recovering corrupted box."});
    EXPECT_EQ(std::filesystem::file_size(file), full - (full / 12000));
    EXPECT_EQ(*box.get(11998)->getIf<std::string>(), value);
}

TEST_F(PosixStoreTest, FlippedBitInALargeRealFileKeepsTheFramesAfterIt) {
    const std::string value(1000, 'v');
    {
        auto s = make();
        auto& box = s->openBox("big");
        for (int i = 0; i < 12000; ++i) box.put(Key(i), Value(value));
    }
    const std::string file = folder + "big.hive";
    const auto full = std::filesystem::file_size(file);
    const auto frame = full / 12000;
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(static_cast<std::streamoff>(6000 * frame + 500));
        const char c = static_cast<char>(f.get() ^ 0x04);
        f.seekp(static_cast<std::streamoff>(6000 * frame + 500));
        f.put(c);
    }
    std::vector<store::DamageReport> reports;
    store::StoreOptions o;
    o.console = [](std::string_view) {};
    o.damaged = [&](const store::DamageReport& r) { reports.push_back(r); };
    store::Store s(folder, loop.executor(), o);
    auto& box = s.openBox("big");
    EXPECT_EQ(box.length(), 11999u);
    EXPECT_FALSE(box.containsKey(6000));
    EXPECT_EQ(*box.get(11999)->getIf<std::string>(), value);
    EXPECT_EQ(std::filesystem::file_size(file), full - frame);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].framesKeptAfter, 5999u);
    EXPECT_EQ(std::filesystem::file_size(reports[0].sidePath), frame);
    EXPECT_EQ(std::filesystem::path(reports[0].sidePath).parent_path(), std::filesystem::path(folder).parent_path());
    box.put(Key(6000), Value(std::string("again")));
    s.closeBox("big");
    auto& again = s.openBox("big");
    EXPECT_EQ(again.length(), 12000u);
    EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
}  // namespace tuvek::testing
