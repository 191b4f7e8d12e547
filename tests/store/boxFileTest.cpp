// The box file's durability, driven event by event with no records: where
// each sequence leaves the state machine, what each flush is answered, and
// what a power cut then leaves on the disk.

#include "boxFileRig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <sstream>

namespace tuvek::store {
void PrintTo(BoxFile::State state, std::ostream* out) {
    static const char* const names[] = {"closed", "serving", "compacting", "switching", "repairing", "faulted", "closing"};
    *out << names[static_cast<int>(state)];
}
}  // namespace tuvek::store

namespace tuvek::testing {
namespace {

using State = store::BoxFile::State;

struct Row {
    const char* events;
    State state;
    const char* answers;  // per flush: + durable, - error, . not answered
    const char* onDisk;   // the frames a restart after a power cut finds
};

// a / A        append a frame of 100 / 30000 bytes (three A pass one copy buffer);
//              a? one that may throw
// f            flush
// c / C / K    compact / clear / close
// k            the process is killed; the box file opens again
// w / wN       run the first / N-th queued worker job, hand on its report, run the loop
// h / hN       run the first / N-th queued job and hold its report
// d / dN       hand on the first / N-th held report, run the loop
// W            run every job and every report until nothing is left
// l            run the event loop
// x            the next sync fails and drops its pages; X every sync fails
// D            the next sync of the folder fails
// y / T        writes to the compaction file fail / truncates fail
// Tc / Tb      truncates of the compaction file / of the box file fail
// C?           clear, which may throw
// P            a second process opens the box file: it fails, touching nothing
// o            the disk works again
// t            time passes, past any back-off
// 150A         a count repeats the event
const Row kRows[] = {
    // serving
    {"a f w", State::serving, "+", "0"},
    {"a f", State::serving, ".", ""},
    {"a f a f l W", State::serving, "++", "0 1"},
    // a failed sync: repaired at once (small), or faulted when the repair fails too
    {"a x f w", State::serving, "-", "0"},
    {"a X f w", State::faulted, "-", ""},
    {"a X f w f l", State::faulted, "--", ""},
    {"a X f w o f l", State::faulted, "--", ""},
    {"a X f w o t f l", State::serving, "-+", "0"},
    {"a X f w a t o f W", State::serving, "-+", "0 1"},
    // a large box is repaired on a worker; no sync answers meanwhile
    {"A A A x f w", State::repairing, "-", ""},
    {"A A A x f w a f l", State::repairing, "-.", ""},
    {"A A A x f w a f W", State::serving, "-+", "0 1 2 3"},
    {"A A A X f W", State::faulted, "-", ""},
    {"A A A X f W o t f W", State::serving, "-+", "0 1 2"},
    // a sync of a file since replaced fails late: it no longer matters
    {"a f a f l x w1 X w o a f W", State::serving, "--+", "0 1 2"},
    // compaction: syncs answer while it copies; none starts while the worker
    // syncs and renames the new file; the flushes then get a sync of it
    {"a f w c", State::compacting, "+", "0"},
    {"a f w c a f w1", State::compacting, "++", "0 1"},
    {"a f w c w", State::switching, "+", "0"},
    {"a f w c w a f l", State::switching, "+.", "0"},
    {"a f w c w a f W", State::serving, "++", "0 1"},
    // the worker's own sync fails: no rename; the old file serves and syncs
    {"a f w c w a f x w", State::serving, "+.", "0"},
    {"a f w c w a f x W", State::serving, "++", "0 1"},
    // the new file's first sync fails after the worker synced and renamed it
    {"a f w c w a f h x d W", State::serving, "+-", "0 1"},
    {"a f w c w a f h x d W f W", State::serving, "+-+", "0 1"},
    // a sync of the old file fails while the compaction copies, or switches:
    // the compaction is abandoned and a repair follows
    {"a f w a c f x w1", State::repairing, "+-", "0"},
    {"a f w a c f x w1 W", State::serving, "+-", "0 1"},
    {"a f w a c f x w w W", State::serving, "+-", "0 1"},
    {"A A A f w a c f x w1 W", State::serving, "+-", "0 1 2 3"},
    // a clear while it copies, or switches
    {"a f w c C a f W", State::serving, "++", "1"},
    {"a f w c w C a f W", State::serving, "++", "1"},
    // closing waits for the worker and answers with a last sync
    {"a f w c w a f K", State::closing, "+.", "0"},
    {"a f w c w a f K W", State::closed, "++", "0 1"},
    {"A A A x f w a f K W", State::closed, "--", ""},
};

std::string answersOf(const BoxFileRig& rig) {
    std::string s;
    for (const auto& f : rig.flushes) s += !f.durable ? '.' : *f.durable ? '+' : '-';
    return s;
}

std::string framesOf(const BoxFileRig& rig) {
    std::string s;
    for (const auto& [n, f] : rig.frames) s += (s.empty() ? "" : " ") + std::to_string(n);
    return s;
}

// Every frame answered as durable is found whole, and no frame whose append
// threw is found at all, by a process that opens the box file afresh.
void expectAcknowledgedFound(const BoxFileRig& rig, const std::map<std::uint32_t, std::string>& acknowledged,
                             const char* after) {
    std::string lost;
    for (const auto& [n, text] : acknowledged) {
        const auto it = rig.frames.find(n);
        if (it == rig.frames.end() || it->second.text != text) lost += ' ' + std::to_string(n);
    }
    EXPECT_EQ(lost, "") << "frames answered as durable, lost after " << after;
    std::string found;
    for (const std::uint32_t n : rig.refused)
        if (rig.frames.count(n)) found += ' ' + std::to_string(n);
    EXPECT_EQ(found, "") << "frames whose append threw, found after " << after;
}

// The holder's files as they are now: a failed open elsewhere must leave them so.
std::map<std::string, std::string> holderFiles(MemoryFileSystem& fs) {
    std::map<std::string, std::string> files;
    for (const char* path : {BoxFileRig::kPath, "/data/rig.hivec"}) {
        if (!fs.exists(path)) continue;
        const auto& bytes = fs.contents(path);
        files[path] = std::to_string(bytes.size()) + " bytes, hash " +
                      std::to_string(std::hash<std::string>{}(std::string(bytes.begin(), bytes.end())));
    }
    return files;
}

void play(BoxFileRig& rig, const std::shared_ptr<MemoryFileSystem>& shared, const std::string& events) {
    MemoryFileSystem& fs = *shared;
    std::istringstream in(events);
    std::string word;
    while (in >> word) {
        SCOPED_TRACE(word);
        // A count before an event repeats it: 150A.
        std::size_t digits = 0;
        while (digits < word.size() && std::isdigit(static_cast<unsigned char>(word[digits]))) ++digits;
        const int times = digits > 0 && digits < word.size() ? std::stoi(word.substr(0, digits)) : 1;
        const std::string e = digits < word.size() ? word.substr(digits) : word;
        const std::size_t index = e.size() > 1 && std::isdigit(static_cast<unsigned char>(e[1])) ? std::stoul(e.substr(1)) : 0;
        for (int i = 0; i < times; ++i) {
            if (e == "a") rig.append(100);
            else if (e == "A") rig.append(30000);
            else if (e == "a?") {
                try {
                    rig.append(100);
                } catch (const store::StoreError&) {
                }
            } else if (e == "f") rig.flush();
            else if (e == "c") rig.compact();
            else if (e == "C") rig.clear();
            else if (e == "C?") {
                try {
                    rig.clear();
                } catch (const store::StoreError&) {
                }
            } else if (e == "P") {
                const auto before = holderFiles(fs);
                BoxFileRig second(shared);
                EXPECT_THROW(second.open(), store::StoreError) << "a second process opened the box file";
                EXPECT_EQ(holderFiles(fs), before) << "a failed open touched the holder's files";
            }
            else if (e == "K") rig.file().close({});
            else if (e == "k") {
                const auto acknowledged = rig.acknowledged;
                EXPECT_EQ(rig.killChecked(), "");
                expectAcknowledgedFound(rig, acknowledged, "a process kill");
            } else if (e[0] == 'w') {
                ASSERT_GT(rig.workers.queued(), index);
                rig.workers.run(index);
                rig.workers.deliver(rig.workers.held() - 1);
                rig.runLoop();
            } else if (e[0] == 'h') {
                ASSERT_GT(rig.workers.queued(), index);
                rig.workers.run(index);
            } else if (e[0] == 'd') {
                ASSERT_GT(rig.workers.held(), index);
                rig.workers.deliver(index);
                rig.runLoop();
            } else if (e == "W") rig.settle();
            else if (e == "l") rig.runLoop();
            else if (e == "x") fs.failSyncs = 1;
            else if (e == "X") fs.failSync = true;
            else if (e == "D") fs.failFolderSyncs = 1;
            else if (e == "y") fs.failWritePath = ".hivec";
            else if (e == "T") fs.failTruncate = true;
            else if (e == "Tc") fs.failTruncatePath = ".hivec";
            else if (e == "Tb") fs.failTruncatePath = ".hive";
            else if (e == "o") {
                fs.failTruncatePath.clear();
                fs.failSync = fs.failTruncate = false;
                fs.failSyncs = fs.failFolderSyncs = 0;
                fs.failWritePath.clear();
            } else if (e == "t") rig.now += std::chrono::hours(1);
            else FAIL() << "no event " << e;
        }
    }
}

TEST(BoxFileTest, EventSequencesLeaveTheStateAnswersAndDiskTheyShould) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.events);
        auto fs = std::make_shared<MemoryFileSystem>();
        fs->dropPagesOnFailedSync = true;
        BoxFileRig rig(fs);
        rig.open();
        play(rig, fs, row.events);
        EXPECT_EQ(rig.file().state(), row.state);
        EXPECT_EQ(answersOf(rig), row.answers);
        // Every frame answered as durable is among what the disk holds.
        const auto acknowledged = rig.acknowledged;
        fs->failSync = false;
        fs->failSyncs = 0;
        rig.crash();
        EXPECT_EQ(framesOf(rig), row.onDisk);
        for (const auto& [n, text] : acknowledged) EXPECT_EQ(rig.acknowledged[n], text) << "lost frame " << n;
    }
}

// Sequences over a disk like the model's: a failed sync drops its pages, which
// then read back as the disk has them, sync errors stick, and a new file's
// name survives a power cut only once its folder was synced. Each ends with
// every flush answered, in the state given, and every frame answered as
// durable whole after a power cut.
struct PromiseRow {
    const char* what;
    const char* events;
    State state;
    const char* answers;
    const char* console = "";  // a line the box file prints, when not empty
};

const PromiseRow kPromiseRows[] = {
    {"a repair after a clear meets the old frames at the new frames' offsets",
     "150A f W C 150A x f W f W", State::serving, "+-+",
     "Box \"rig\": 150 frames written since its last good sync no longer read back and are dropped."},
    {"a killed process left a rename whose folder sync failed; the next one acknowledges a frame",
     "a f w c w W a f w D c w W k a f W", State::serving, "+++"},
    {"a new box file acknowledges a frame", "a f w", State::serving, "+"},
    {"a sync's success is reported while repairing; a clear then discards the repair",
     "3A f w a f a f l h1 x w d C W", State::serving, "+--"},
    {"every sync slot is held by syncs of the old file when a compaction lands; they fail",
     "a f w c a f a f l a f l a f l w w4 a f l X w w w w o W", State::serving, "++++++"},
    {"the unsynced copy is given up while faulted; the disk works again",
     "3A f w A X f W 150A o t f W f W", State::serving, "+--+",
     "Box \"rig\": 1 frame written since its last good sync no longer reads back and is dropped."},
    {"an append while switching: the compaction file refuses it and the truncate fails; the process is killed",
     "a f w c w y T a? o k a f W", State::serving, "++"},
    {"a rename's folder sync fails, a failed sync abandons its compaction, a clear discards the repair after it",
     "3A f w c w W a f c w1 D h1 x w d C W a f W", State::serving, "+-+"},
};

TEST(BoxFileTest, EveryFlushIsAnsweredAndEveryFrameAnsweredAsDurableSurvives) {
    for (const PromiseRow& row : kPromiseRows) {
        SCOPED_TRACE(row.what);
        auto fs = std::make_shared<MemoryFileSystem>();
        fs->dropPagesOnFailedSync = true;
        fs->droppedPagesReadFromDisk = true;
        fs->syncErrorsStick = true;
        fs->unsyncedCreationsSurvive = false;
        BoxFileRig rig(fs);
        rig.open();
        play(rig, fs, row.events);
        for (std::size_t i = 0; i < rig.flushes.size(); ++i)
            if (rig.flushes[i].epoch == rig.epoch()) EXPECT_TRUE(rig.flushes[i].durable.has_value()) << "flush " << i;
        EXPECT_EQ(rig.file().state(), row.state);
        EXPECT_EQ(answersOf(rig), row.answers);
        if (*row.console) EXPECT_THAT(rig.console, ::testing::Contains(std::string(row.console)));
        EXPECT_EQ(rig.droppedDurable, std::vector<std::uint32_t>{}) << "frames answered as durable were dropped";
        const auto acknowledged = rig.acknowledged;
        play(rig, fs, "o");
        rig.crash();
        expectAcknowledgedFound(rig, acknowledged, "a power cut");
    }
}

// Sequences where the compaction file and the box file part ways while the
// worker's rename is done and its report not yet on the loop, and where a
// second process opens while the holder compacts. No sync fails in them, so
// no frame may be dropped; each ends with a process kill, which must keep
// every live frame that reads back whole and bring back nothing that was not
// live, and then a power cut, after which every frame answered as durable is
// found.
struct SwitchRow {
    const char* what;
    const char* events;
    const char* answers;
};

const SwitchRow kSwitchRows[] = {
    {"a clear cannot empty the renamed compaction file; a frame follows over the old ones",
     "5a f W c w h Tc C? a k", "+"},
    {"a clear cannot empty the renamed compaction file; frames follow, the report lands, a repair is due",
     "4A f W c w h Tc C? 3A d k", "+"},
    {"an append fails on the renamed compaction file and the box file cannot be cut back",
     "5a f W c w h Tb y a? a? o k", "+"},
    {"an append fails on the renamed compaction file and the box file cannot be cut back; the report lands",
     "5a f W c w h Tb y a? a? o d W a f W", "++"},
    {"a second process opens while the holder compacts; the compaction lands", "a f W c w P W a f W k", "++"},
};

TEST(BoxFileTest, TheSwitchKeepsClearsAndFramesAndASecondOpenTouchesNothing) {
    for (const SwitchRow& row : kSwitchRows) {
        SCOPED_TRACE(row.what);
        auto fs = std::make_shared<MemoryFileSystem>();
        BoxFileRig rig(fs);
        rig.open();
        play(rig, fs, row.events);
        EXPECT_EQ(answersOf(rig), row.answers);
        EXPECT_EQ(rig.dropped, std::set<std::uint32_t>{}) << "frames dropped with no failed sync";
        EXPECT_THAT(rig.console, ::testing::Not(::testing::Contains(::testing::HasSubstr("Could not"))));
        play(rig, fs, "o k");
        const auto acknowledged = rig.acknowledged;
        rig.crash();
        expectAcknowledgedFound(rig, acknowledged, "a power cut");
    }
}

// A fault is told once, however often the repair fails, and its end once.
TEST(BoxFileTest, AFaultIsToldOnceAndItsEndOnce) {
    auto fs = std::make_shared<MemoryFileSystem>();
    BoxFileRig rig(fs);
    rig.open();
    play(rig, fs, "a X f w t f l t f l t f l");
    ASSERT_EQ(rig.faults.size(), 1u);
    EXPECT_EQ(rig.faults[0].reason, "injected sync failure");
    EXPECT_FALSE(rig.faults[0].recovered);
    play(rig, fs, "o t f l");
    ASSERT_EQ(rig.faults.size(), 2u);
    EXPECT_TRUE(rig.faults[1].recovered);
    EXPECT_EQ(answersOf(rig), "----+");
}

// The back-off doubles with every failed try, up to its last.
TEST(BoxFileTest, TheRetryBacksOffOnItsClock) {
    auto fs = std::make_shared<MemoryFileSystem>();
    BoxFileRig rig(fs);
    rig.open();
    play(rig, fs, "a X f w");  // faulted: the next try after 500 ms
    const int syncsBefore = fs->syncCount();
    const auto tryAt = [&](int ms) {
        rig.now += std::chrono::milliseconds(ms);
        rig.file().retryIfDue();
        rig.runLoop();
        return fs->syncCount() > syncsBefore;
    };
    // 499 ms: no try; 1 ms more: a try (failing: next in 1 s); 999 ms: none; 1 ms: a try (next in 2 s)…
    EXPECT_FALSE(tryAt(499));
    EXPECT_TRUE(tryAt(1));
    const int afterFirst = fs->syncCount();
    rig.now += std::chrono::milliseconds(999);
    rig.file().retryIfDue();
    EXPECT_EQ(fs->syncCount(), afterFirst);
    rig.now += std::chrono::milliseconds(1);
    rig.file().retryIfDue();
    EXPECT_GT(fs->syncCount(), afterFirst);
    EXPECT_TRUE(rig.file().faulted());
}

}  // namespace
}  // namespace tuvek::testing
