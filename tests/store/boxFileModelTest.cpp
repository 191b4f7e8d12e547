// Random interleavings of what a box file meets: appends, flushes,
// compactions, clears, syncs that succeed, fail or drop their pages, worker
// jobs that run and report in any order, back-offs that pass, power cuts and
// restarts. After every power cut each frame a flush answered as durable (and
// no clear removed since) is read back whole; once the disk works again, the
// box file answers every flush and serves.
//
// A failing run prints its seed; replay it with
//   TUVEK_BOXFILE_MODEL_SEED=<seed> build/bin/storeTests --gtest_filter='BoxFileModel*'
// (TUVEK_BOXFILE_MODEL_VERBOSE=1 prints every event and the state after it),
// and run longer by hand with TUVEK_BOXFILE_MODEL_RUNS=<n> (the number of
// interleavings, seeds 1 to n; the test prints how many ran clean). The test
// command runs 400, or 40 under the sanitizers.

#include "boxFileRig.h"

#include <gtest/gtest.h>

#include <csignal>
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
        rig_.open();
    }

    // Plays one interleaving; what failed, or empty.
    std::string play() {
        const bool verbose = std::getenv("TUVEK_BOXFILE_MODEL_VERBOSE") != nullptr;
        for (int step = 0; step < kStepsPerRun && failure_.empty(); ++step) {
            const std::string e = event();
            trace_ += e + ' ';
            if (verbose) say(e);
        }
        if (failure_.empty()) drain();
        return failure_.empty() ? failure_ : failure_ + "\nevents: " + trace_;
    }

private:
    // One line per event, for replaying a seed by hand.
    void say(const std::string& e) {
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
        if (roll < 200) return append();
        if (roll < 330) return flush();
        if (roll < 480) return runJob();
        if (roll < 650) return deliver();
        if (roll < 800) return rig_.runLoopTask() ? "l" : "-";
        if (roll < 830) return (rig_.compact(), "c");
        if (roll < 835) return clear();
        if (roll < 870) return armFailure();
        if (roll < 880) return (fs_->failSync = !fs_->failSync) ? "X" : "o";
        if (roll < 910) return (rig_.now += std::chrono::milliseconds(pick(5000)), "t");
        if (roll < 915) return writeFailure();
        if (roll < 925) return crash(false);
        if (roll < 930) return crash(true);
        return (rig_.runLoop(), "L");
    }

    std::string append() {
        const std::size_t bytes = chance(10) ? 4000 + pick(20000) : 20 + pick(600);
        if (!rig_.file().isOpen()) return "-";
        try {
            rig_.append(bytes);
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
        return "C";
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

    // The power goes (after a close, when `closeFirst`); every frame answered
    // as durable must be there when the box file opens again.
    std::string crash(bool closeFirst) {
        if (closeFirst && rig_.file().isOpen()) {
            rig_.file().close({});
            // The close's own jobs run; the disk still fails as it did.
            for (int i = 0; i < 50 && !rig_.workers.idle(); ++i) rig_.settle();
        }
        const auto acknowledged = rig_.acknowledged;
        const auto failSync = fs_->failSync;
        fs_->failSync = false;
        fs_->failSyncs = 0;
        fs_->writeBudget.reset();
        try {
            rig_.crash();
        } catch (const std::exception& e) {
            failure_ = std::string("the box file did not open after a power cut: ") + e.what();
            return "!";
        }
        fs_->failSync = failSync;
        for (const auto& [n, text] : acknowledged) {
            const auto it = rig_.frames.find(n);
            if (it == rig_.frames.end() || it->second.text != text) {
                failure_ = "frame " + std::to_string(n) + " was answered as durable and is lost after a power cut";
                return "!";
            }
        }
        return closeFirst ? "K*" : "*";
    }

    // The disk works again: the box file must come back and answer every flush.
    void drain() {
        fs_->failSync = false;
        fs_->failSyncs = 0;
        for (int round = 0; round < 8; ++round) {
            rig_.now += std::chrono::minutes(1);
            if (rig_.file().isOpen()) rig_.flush();
            rig_.settle();
        }
        for (std::size_t i = 0; i < rig_.flushes.size(); ++i)
            if (rig_.flushes[i].epoch == rig_.epoch() && !rig_.flushes[i].durable.has_value()) {
                failure_ = "flush " + std::to_string(i) + " was never answered";
                return;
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
        crash(false);
    }

    std::mt19937 random_;
    std::shared_ptr<MemoryFileSystem> fs_;
    BoxFileRig rig_;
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
    }
    const auto previous = std::signal(SIGABRT, sayTheSeed);
    int clean = 0;
    for (int i = 0; i < runs; ++i) {
        const std::uint32_t seed = first + static_cast<std::uint32_t>(i);
        currentSeed = static_cast<std::sig_atomic_t>(seed);
        const std::string failure = ModelRun(seed).play();
        if (!failure.empty()) {
            ADD_FAILURE() << "seed " << seed << ": " << failure;
            break;
        }
        ++clean;
    }
    std::signal(SIGABRT, previous);
    std::printf("box file model: %d interleavings of %d events ran clean\n", clean, kStepsPerRun);
}

}  // namespace
}  // namespace tuvek::testing
