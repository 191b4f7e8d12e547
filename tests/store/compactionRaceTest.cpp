// A compaction meets a failed sync, with every worker job and every report
// to the event loop run in an order the test chooses: no frame a flush
// answered as durable is lost, whichever sync sees the failure.

#include "storeFixture.h"

#include "store/storeError.h"
#include "support/store/manualWorkers.h"

#include <map>
#include <optional>

namespace tuvek::testing {
namespace {

using store::Key;
using store::Value;

class CompactionRaceTest : public StoreTest {
protected:
    static constexpr int kLive = 400;  // of about 300 bytes: past one copy buffer

    void SetUp() override {
        fs->dropPagesOnFailedSync = true;
        store = makeManualStore();
    }
    std::unique_ptr<store::Store> makeManualStore() {
        store::StoreOptions options;
        options.fileSystem = fs;
        options.console = [this](std::string_view line) { console.emplace_back(line); };
        options.retry.first = options.retry.last = firstRetry;
        options.retry.now = [this] { return now; };
        options.workers = workers.workers();
        return std::make_unique<store::Store>(kFolder, workers.loop(loop.executor()), options);
    }
    static std::string text(int i, int round = 0) {
        return std::string(280, char('a' + i % 26)) + std::to_string(i * 100 + round);
    }
    void put(store::Box& box, int key, int round = 0) {
        box.put(Key(key), Value(text(key, round)));
        written[Key(key)] = text(key, round);
    }
    // A flush whose answer is recorded with what it covers.
    void flush(store::Box& box) {
        auto covers = std::make_shared<std::map<Key, std::string>>(written);
        box.flush([this, covers](std::exception_ptr e) {
            if (e) return;
            for (const auto& [k, v] : *covers) acknowledged[k] = v;
        });
    }
    // Runs every job and hands on every report, until nothing is left.
    void settle() {
        loop.runAll();
        while (!workers.idle()) {
            while (workers.queued() > 0) workers.run(0);
            while (workers.held() > 0) workers.deliver(0);
            loop.runAll();
        }
    }
    // Flushes again until one is answered as durable, as a client re-sends.
    void flushUntilDurable(store::Box& box) {
        fs->failSyncs = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            bool ok = false;
            box.flush([&](std::exception_ptr e) { ok = !e; });
            settle();
            if (ok) {
                for (const auto& [k, v] : written) acknowledged[k] = v;
                return;
            }
        }
        ADD_FAILURE() << "no flush was answered as durable";
    }
    // A box of kLive entries, durable, whose compaction has copied and switched:
    // the worker's job (sync the new file, rename, sync the folder) is queued.
    store::Box& switchingBox() {
        auto& box = store->openBox("queue");
        for (int i = 0; i < kLive; ++i) put(box, i);
        flushUntilDurable(box);
        for (int i = 0; i < 61; ++i) put(box, i, 1);  // the last starts a compaction
        EXPECT_TRUE(box.compacting());
        workers.runAndDeliver();  // the copy
        loop.runAll();
        EXPECT_EQ(workers.queued(), 1u);
        return box;
    }
    // Every frame answered as durable, in the file a restart finds after a power cut.
    void expectAcknowledgedAfterPowerCut() {
        fs->powerCut();
        store.reset();
        workers.drop();
        loop.runAll();
        fs->dropPagesOnFailedSync = false;
        store = makeManualStore();
        auto& again = store->openBox("queue");
        for (const auto& [key, value] : acknowledged) {
            const Value* v = again.get(key);
            ASSERT_TRUE(v) << "lost: " << key.toString();
            EXPECT_EQ(*v->getIf<std::string>(), value) << key.toString();
        }
        EXPECT_TRUE(damage.empty());
    }

    ManualWorkers workers;
    std::map<Key, std::string> written;
    std::map<Key, std::string> acknowledged;
};

// The worker has synced the new file and renamed it when a sync of that file
// fails on the frames written after the switch and drops their pages.
TEST_F(CompactionRaceTest, ASyncOfTheCompactionFileThatFailsAfterTheWorkersSyncLosesNothing) {
    auto& box = switchingBox();
    workers.run(0);  // the worker's job, whose report is held: it is still renaming
    put(box, 5000);  // written to both files, after the worker's sync
    put(box, 5001);
    flush(box);
    loop.runAll();
    fs->faultPath = ".hivec";
    fs->failSyncs = 1;
    while (workers.queued() > 0) workers.runAndDeliver();  // a flush's sync, if one runs beside it
    loop.runAll();
    flush(box);  // re-sent
    loop.runAll();
    settle();
    flushUntilDurable(box);
    expectAcknowledgedAfterPowerCut();
}

// A sync of the compaction file fails before the worker's own sync runs, and
// takes the error with it: the worker's sync then succeeds without the pages.
TEST_F(CompactionRaceTest, TheWorkersSyncThatCannotSeeTheErrorRenamesNothingOverTheGoodFile) {
    auto& box = switchingBox();
    put(box, 5000);
    flush(box);
    loop.runAll();
    fs->faultPath = ".hivec";
    fs->failSyncs = 1;
    while (workers.queued() > 1) workers.run(1);  // everything but the worker's job, first
    while (workers.held() > 0) workers.deliver(0);
    loop.runAll();
    settle();
    EXPECT_EQ(fs->failSyncs, 0);  // some sync of the compaction file failed
    flushUntilDurable(box);
    expectAcknowledgedAfterPowerCut();
}

// Closing while the worker renames: the loop goes on, and the box opens whole
// once the worker is done.
TEST_F(CompactionRaceTest, ClosingDoesNotWaitOnTheLoopForTheWorker) {
    auto& box = switchingBox();
    put(box, 5000);
    flush(box);
    bool closed = false;
    store->closeBox("queue", [&] { closed = true; });  // returns with the worker's job still queued
    EXPECT_FALSE(store->isOpen("queue"));
    EXPECT_THROW(store->openBox("queue"), store::StoreError);  // still closing
    loop.runAll();
    EXPECT_FALSE(closed);
    settle();
    EXPECT_TRUE(closed);
    EXPECT_EQ(acknowledged, written);  // the last sync answered the flush before the file went
    auto& again = store->openBox("queue");
    EXPECT_EQ(again.length(), written.size());
    EXPECT_FALSE(fs->exists(path("queue", ".hivec")));
    expectAcknowledgedAfterPowerCut();
}

}  // namespace
}  // namespace tuvek::testing
