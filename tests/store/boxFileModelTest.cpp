// Random interleavings of what a box file meets: appends, flushes, reads,
// compactions, clears and new frames over the cleared offsets, syncs that
// succeed, fail or drop their pages, renames, truncates, folder syncs and
// writes to the compaction file that fail, pages the kernel writes back on its
// own, worker jobs that run and report in any order, back-offs that pass,
// process kills, power cuts and restarts. Each run picks its frame sizes and
// the box file's limits, small ones so that little data passes the bound of
// the unsynced copy, starts catch-up rounds and repairs on a worker.
//
// After every kill and power cut each frame a flush answered as durable (and
// no clear removed since) is read back whole, and no frame whose append threw
// is found; while no sync has failed, a kill also keeps every live frame that
// read back whole before it and brings back no frame that was not live
// (cleared, dropped or refused), and no repair drops a frame (a third of the
// runs have no failed sync); a
// read returns the frame asked for or an error; no repair drops a frame
// answered as durable. Whenever nothing is left to happen (no job, no
// report, no task on the loop), no flush waits. At the end, with the disk
// working again and before any new flush, every flush has been answered by
// what followed it; then the box file serves.
//
// A failing run prints its seed; replay it with
//   TUVEK_BOXFILE_MODEL_SEED=<seed> build/bin/storeTests --gtest_filter='BoxFileModel*'
// (TUVEK_BOXFILE_MODEL_VERBOSE=1 prints every event and the state after it),
// and run longer by hand with TUVEK_BOXFILE_MODEL_RUNS=<n> (the number of
// interleavings, seeds 1 to n, or from TUVEK_BOXFILE_MODEL_FIRST; the test
// prints how many ran clean; TUVEK_BOXFILE_MODEL_COUNT=1 goes on past a
// failing seed and prints each). The test command runs 400, or 40 under the
// sanitizers.

#include "boxFileRig.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

namespace tuvek::testing {
namespace {

constexpr int kStepsPerRun = 400;
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TUVEK_MODEL_SANITIZED 1
#endif
#endif
#ifdef TUVEK_MODEL_SANITIZED
constexpr int kRunsInTheSuite = 40;  // an interleaving costs about twenty times as much there
#else
constexpr int kRunsInTheSuite = 400;
#endif

volatile std::sig_atomic_t currentSeed = 0;

// A broken invariant aborts the process: say which run it was.
extern "C" void sayTheSeed(int) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "\nbox file model: aborted in seed %d\n", int(currentSeed));
    if (n > 0) [[maybe_unused]] auto written = ::write(2, line, static_cast<std::size_t>(n));
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

class ModelRun {
public:
    explicit ModelRun(std::uint32_t seed) : random_(seed), fs_(std::make_shared<MemoryFileSystem>()), rig_(fs_) {
        fs_->dropPagesOnFailedSync = true;
        // Zeros over bytes a sync covered would reach the disk with the next
        // write to that page and sync, which no kernel does.
        fs_->droppedPagesReadFromDisk = true;
        fs_->syncErrorsStick = true;  // as the POSIX layer makes it
        fs_->unsyncedCreationsSurvive = chance(50);
        syncsFail_ = chance(67);
        // One frame size for the whole run in some runs: after a clear, new
        // frames then lie exactly where old ones did.
        if (chance(40)) oneSize_ = chance(50) ? 20 + pick(600) : 2000 + pick(12000);
        if (chance(60)) {
            rig_.limits.unsyncedBytes = static_cast<std::size_t>(8000 + pick(40000));
            rig_.limits.inlineRepairBytes = static_cast<std::uint64_t>(pick(20000));
            rig_.limits.catchUpBytes = static_cast<std::uint64_t>(1000 + pick(8000));
            rig_.limits.syncsInFlight = 1 + pick(4);
        }
        rig_.open();
    }

    // Plays one interleaving; what failed, or empty.
    std::string play() {
        for (int step = 0; step < kStepsPerRun && failure_.empty(); ++step) {
            const std::string e = event();
            trace_ += e + ' ';
            if (verbose_) say(e);
            if (failure_.empty() && !rig_.droppedDurable.empty())
                failure_ = "a repair dropped frame " + std::to_string(rig_.droppedDurable.front()) +
                           ", answered as durable";
            if (failure_.empty() && !rig_.dropped.empty() && fs_->failedSyncCount() == 0)
                failure_ = "a repair dropped frame " + std::to_string(*rig_.dropped.begin()) + " with no failed sync";
            if (failure_.empty()) checkNoFlushIsStranded();
        }
        if (failure_.empty()) drain();
        return failure_.empty() ? failure_ : failure_ + "\nevents: " + trace_;
    }

private:
    // One line per event (and the console lines it printed), for replaying a seed by hand.
    void say(const std::string& e) {
        for (; consoleSeen_ < rig_.console.size(); ++consoleSeen_)
            std::fprintf(stderr, "     console: %s\n", rig_.console[consoleSeen_].c_str());
        std::string acknowledged;
        for (const auto& [n, text] : rig_.acknowledged) acknowledged += ' ' + std::to_string(n);
        std::fprintf(stderr, "%-4s state %d, end %llu, jobs %zu, reports %zu, loop %zu, durable:%s\n", e.c_str(),
                     static_cast<int>(rig_.file().state()), static_cast<unsigned long long>(rig_.file().end()),
                     rig_.workers.queued(), rig_.workers.held(), rig_.loopTasks(), acknowledged.c_str());
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string event() {
        const int roll = pick(1000);
        if (roll < 180) return append();
        if (roll < 290) return flush();
        if (roll < 420) return runJob();
        if (roll < 560) return deliver();
        if (roll < 680) return rig_.runLoopTask() ? "l" : "-";
        if (roll < 720) return (rig_.compact(), "c");
        if (roll < 735) return clear();
        if (roll < 765) return armFailure();
        if (roll < 775) return !syncsFail_ ? "-" : (fs_->failSync = !fs_->failSync) ? "X" : "o";
        if (roll < 800) return (rig_.now += std::chrono::milliseconds(pick(5000)), "t");
        if (roll < 805) return writeFailure();
        if (roll < 810) return crash(false);
        if (roll < 815) return crash(true);
        if (roll < 825) return kill();
        if (roll < 840) return writeBack();
        if (roll < 850) return (fs_->failFolderSyncs = 1, "D");
        if (roll < 855) return (fs_->failRename = !fs_->failRename) ? "R" : "r";
        if (roll < 857) return (fs_->failTruncate = !fs_->failTruncate) ? "T" : "u";
        if (roll < 862) return truncateFailsForOneFile();
        if (roll < 865) return compactionFileRefuses();
        if (roll < 885) return read();
        if (roll < 910) return burst();
        return (rig_.runLoop(), "L");
    }

    std::size_t frameSize() {
        if (oneSize_) return oneSize_;
        return chance(10) ? 4000 + pick(20000) : 20 + pick(600);
    }
    std::string append() {
        if (!rig_.file().isOpen()) return "-";
        try {
            rig_.append(frameSize());
        } catch (const store::StoreError&) {
            return "a!";
        }
        return "a";
    }
    std::string flush() {
        if (!rig_.file().isOpen()) return "-";
        rig_.flush();
        return "f";
    }
    std::string clear() {
        if (!rig_.file().isOpen()) return "-";
        try {
            rig_.clear();
        } catch (const store::StoreError&) {
            return "C!";
        }
        // Often a run of frames follows, over the old offsets.
        if (chance(50))
            for (int i = 0, n = 5 + pick(60); i < n; ++i) append();
        return "C";
    }
    // A few callers in a row, each in an event-loop turn of its own, as a
    // burst of requests: several syncs run side by side.
    std::string burst() {
        for (int i = 0, n = 2 + pick(5); i < n; ++i) {
            append();
            flush();
            rig_.runLoopTask();
        }
        return "B";
    }
    std::string runJob() {
        if (rig_.workers.queued() == 0) return "-";
        const int i = pick(static_cast<int>(rig_.workers.queued()));
        rig_.workers.run(static_cast<std::size_t>(i));
        return "w" + std::to_string(i);
    }
    std::string deliver() {
        if (rig_.workers.held() == 0) return "-";
        const int i = pick(static_cast<int>(rig_.workers.held()));
        rig_.workers.deliver(static_cast<std::size_t>(i));
        return "d" + std::to_string(i);
    }
    std::string armFailure() {
        if (!syncsFail_) return "-";
        fs_->failSyncs = 1;
        fs_->dropPagesOnFailedSync = chance(70);
        fs_->faultPath = chance(30) ? "hivec" : "";
        return "x";
    }
    std::string writeFailure() {
        fs_->writeBudget = static_cast<std::size_t>(pick(200));
        if (!rig_.file().isOpen()) return "-";
        try {
            rig_.append(300);
        } catch (const store::StoreError&) {
        }
        fs_->writeBudget.reset();
        return "a!";
    }
    // Truncates fail for the box file alone, or the compaction file alone, or no longer.
    std::string truncateFailsForOneFile() {
        if (!fs_->failTruncatePath.empty()) {
            fs_->failTruncatePath.clear();
            return "v";
        }
        fs_->failTruncatePath = chance(50) ? ".hive" : ".hivec";
        return fs_->failTruncatePath == ".hive" ? "Tb" : "Tc";
    }
    // Writes to the compaction file fail for a few appends.
    std::string compactionFileRefuses() {
        fs_->failWritePath = ".hivec";
        for (int i = 0, n = 1 + pick(3); i < n; ++i) append();
        fs_->failWritePath.clear();
        return "y";
    }
    // The kernel writes some unsynced pages back on its own.
    std::string writeBack() {
        const int percent = 10 + pick(80);
        fs_->writeBack([&] { return chance(percent); });
        return "b";
    }
    // A read of a live frame gives that frame, or says it cannot.
    std::string read() {
        if (rig_.frames.empty() || !rig_.file().isOpen()) return "-";
        auto it = rig_.frames.begin();
        std::advance(it, pick(static_cast<int>(rig_.frames.size())));
        const auto& [n, frame] = *it;
        std::vector<std::uint8_t> bytes;
        if (rig_.file().readFrame(frame.offset, frame.length, frame.checksum, bytes) != store::BoxFile::FrameRead::whole)
            return "?";
        store::TypeRegistry registry;
        store::BinaryReader in(store::format::frameBody(bytes), registry);
        if (in.readKey().asInt() != n || *in.readValue().getIf<std::string>() != frame.text)
            failure_ = "a read of frame " + std::to_string(n) + " returned another frame";
        return "?";
    }

    // What the disk and the process went through is over: the box file opens
    // again (the disk works for that), and every frame answered as durable is
    // there and no frame whose append threw.
    struct Failures {
        bool failSync, failRename, failTruncate;
        int failFolderSyncs;
        std::string failTruncatePath;
    };
    Failures pause() {
        const Failures saved{fs_->failSync, fs_->failRename, fs_->failTruncate, fs_->failFolderSyncs,
                             fs_->failTruncatePath};
        fs_->failSync = fs_->failRename = fs_->failTruncate = false;
        fs_->failTruncatePath.clear();
        fs_->failSyncs = fs_->failFolderSyncs = 0;
        fs_->writeBudget.reset();
        fs_->failWritePath.clear();
        return saved;
    }
    void resume(const Failures& saved) {
        fs_->failSync = saved.failSync;
        fs_->failRename = saved.failRename;
        fs_->failTruncate = saved.failTruncate;
        fs_->failFolderSyncs = saved.failFolderSyncs;
        fs_->failTruncatePath = saved.failTruncatePath;
    }
    bool reopened(const std::function<void()>& end, const char* what) {
        const auto acknowledged = rig_.acknowledged;
        const Failures saved = pause();
        try {
            end();
        } catch (const std::exception& e) {
            failure_ = std::string("the box file did not open after ") + what + ": " + e.what();
            return false;
        }
        resume(saved);
        for (const auto& [n, text] : acknowledged) {
            const auto it = rig_.frames.find(n);
            if (it == rig_.frames.end() || it->second.text != text) {
                failure_ = "frame " + std::to_string(n) + " was answered as durable and is lost after " + what;
                return false;
            }
        }
        for (const std::uint32_t n : rig_.refused)
            if (rig_.frames.count(n)) {
                failure_ = "frame " + std::to_string(n) + ", whose append threw, is found after " + what;
                return false;
            }
        return true;
    }
    // The power goes (after a close, when `closeFirst`).
    std::string crash(bool closeFirst) {
        if (closeFirst && rig_.file().isOpen()) {
            rig_.file().close({});
            // The close's own jobs run; the disk still fails as it did.
            for (int i = 0; i < 50 && !rig_.workers.idle(); ++i) rig_.settle();
        }
        return reopened([&] { rig_.crash(); }, "a power cut") ? (closeFirst ? "K*" : "*") : "!";
    }
    // The process is killed; the files stay as the kernel has them. Not while
    // the kernel holds pages a failed sync silently lost: the next process's
    // syncs cannot report that failure (the one description that saw it is
    // gone), so it would call those pages durable, and no box file can tell.
    // Besides what any restart keeps, a kill keeps every live frame that reads
    // back whole, and brings back nothing that was not live.
    std::string kill() {
        if (fs_->holdsLostWrites()) return "-";
        std::string broke;
        const bool strict = fs_->failedSyncCount() == 0;
        const bool kept = reopened([&] {
            if (strict) broke = rig_.killChecked();
            else rig_.kill();
        }, "a process kill");
        if (kept && !broke.empty()) failure_ = broke;
        return kept && broke.empty() ? "k" : "!";
    }

    // Nothing is left to happen (no job, no report, no task on the loop): no
    // flush may still wait, or it waits for a flush yet to come.
    void checkNoFlushIsStranded() {
        if (!rig_.workers.idle() || rig_.loopTasks() != 0) return;
        for (std::size_t i = 0; i < rig_.flushes.size(); ++i)
            if (rig_.flushes[i].epoch == rig_.epoch() && !rig_.flushes[i].durable.has_value()) {
                failure_ = "flush " + std::to_string(i) + " waits with nothing left to answer it";
                return;
            }
    }

    // The disk works again. Every flush must be answered by what follows it,
    // with no new flush to rescue it; then the box file serves.
    void drain() {
        pause();
        rig_.settle();
        for (std::size_t i = 0; i < rig_.flushes.size(); ++i)
            if (rig_.flushes[i].epoch == rig_.epoch() && !rig_.flushes[i].durable.has_value()) {
                failure_ = "flush " + std::to_string(i) + " was never answered";
                return;
            }
        for (int round = 0; round < 8; ++round) {
            rig_.now += std::chrono::minutes(1);
            if (rig_.file().isOpen()) rig_.flush();
            rig_.settle();
            if (verbose_) say("drain");
        }
        if (rig_.file().isOpen() && rig_.file().state() != store::BoxFile::State::serving) {
            failure_ = "the box file does not serve once the disk works (state " +
                       std::to_string(static_cast<int>(rig_.file().state())) + ")";
            return;
        }
        if (!rig_.flushes.empty() && !*rig_.flushes.back().durable) {
            failure_ = "the last flush failed once the disk worked";
            return;
        }
        if (!rig_.droppedDurable.empty()) {
            failure_ = "a repair dropped frame " + std::to_string(rig_.droppedDurable.front()) + ", answered as durable";
            return;
        }
        crash(false);
    }

    std::mt19937 random_;
    std::shared_ptr<MemoryFileSystem> fs_;
    BoxFileRig rig_;
    const bool verbose_ = std::getenv("TUVEK_BOXFILE_MODEL_VERBOSE") != nullptr;
    std::size_t oneSize_ = 0;
    bool syncsFail_ = true;
    std::size_t consoleSeen_ = 0;
    std::string failure_;
    std::string trace_;
};

TEST(BoxFileModel, EveryFrameAnsweredAsDurableSurvivesEveryInterleaving) {
    std::uint32_t first = 1;
    int runs = kRunsInTheSuite;
    if (const char* seed = std::getenv("TUVEK_BOXFILE_MODEL_SEED")) {
        first = static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10));
        runs = 1;
    } else if (const char* n = std::getenv("TUVEK_BOXFILE_MODEL_RUNS")) {
        runs = std::atoi(n);
        if (const char* from = std::getenv("TUVEK_BOXFILE_MODEL_FIRST"))
            first = static_cast<std::uint32_t>(std::strtoul(from, nullptr, 10));
    }
    // Counts the failing seeds instead of stopping at the first.
    const bool count = std::getenv("TUVEK_BOXFILE_MODEL_COUNT") != nullptr;
    const auto previous = std::signal(SIGABRT, sayTheSeed);
    int clean = 0;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        const std::uint32_t seed = first + static_cast<std::uint32_t>(i);
        currentSeed = static_cast<std::sig_atomic_t>(seed);
        const std::string failure = ModelRun(seed).play();
        if (!failure.empty()) {
            ++failed;
            if (count) {
                std::printf("box file model: seed %u: %s\n", seed, failure.substr(0, failure.find('\n')).c_str());
                continue;
            }
            ADD_FAILURE() << "seed " << seed << ": " << failure;
            break;
        }
        ++clean;
    }
    std::signal(SIGABRT, previous);
    std::printf("box file model: %d interleavings of %d events ran clean\n", clean, kStepsPerRun);
    EXPECT_EQ(failed, 0) << failed << " of " << runs << " interleavings failed";
}

}  // namespace
}  // namespace tuvek::testing
