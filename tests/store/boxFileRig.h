#pragma once

// A BoxFile with no records over the in-memory file layer, with everything
// by hand: its worker jobs, their reports to the event loop, the event loop
// and the clock. Its frames are numbered; it keeps where each lies, as a box
// would, and which ones a flush answered as durable.

#include "store/binaryReader.h"
#include "store/boxFile.h"
#include "store/encodedFrame.h"
#include "store/storeError.h"
#include "store/typeRegistry.h"
#include "support/store/manualWorkers.h"
#include "support/store/memoryFileSystem.h"

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tuvek::testing {

class BoxFileRig final : public store::BoxFile::Owner {
public:
    static constexpr const char* kFolder = "/data";
    static constexpr const char* kPath = "/data/rig.hive";

    struct Frame {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t checksum = 0;
        std::string text;
    };
    struct Flush {
        std::set<std::uint32_t> covers;   // the frames written before it
        std::optional<bool> durable;      // its answer: true when durable
        int epoch = 0;                    // the process that asked (crash() begins another)
    };

    explicit BoxFileRig(std::shared_ptr<MemoryFileSystem> fs) : fs_(std::move(fs)) {}
    ~BoxFileRig() override {
        loopTasks_.clear();
        workers.drop();
        file_.reset();
        loopTasks_.clear();
    }

    // Opens the box file; the frames found are what the rig knows from then on,
    // and (the disk holds nothing else after a power cut) what it holds as durable.
    void open() {
        openFile();
        acknowledged.clear();
        for (const auto& [n, f] : frames) acknowledged[n] = f.text;
    }

private:
    void openFile() {
        store::BoxFileSetup setup{
            .box = "rig",
            .folder = kFolder,
            .path = kPath,
            .compactionPath = "/data/rig.hivec",
            .lockPath = "/data/rig.lock",
            .fileSystem = fs_,
            .workers = workers.workers(),
            .loop = workers.loop([this](std::function<void()> task) { loopTasks_.push_back(std::move(task)); }),
            .retry = {.first = std::chrono::milliseconds(500), .last = std::chrono::milliseconds(4000),
                      .now = [this] { return now; }},
            .limits = limits,
            .console = [this](std::string_view line) { console.emplace_back(line); },
            .damaged = {},
            .diskFault = [this](const store::DiskFault& f) { faults.push_back(f); },
        };
        frames.clear();
        file_ = std::make_unique<store::BoxFile>(std::move(setup), *this);
        file_->open(
            [this](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
                store::BinaryReader in(store::format::frameBody(bytes), registry_);
                const std::uint32_t n = in.readKey().asInt();
                frames[n] = Frame{offset, static_cast<std::uint32_t>(bytes.size()), checksumOf(bytes),
                                  *in.readValue().getIf<std::string>()};
                next_ = std::max(next_, n + 1);
            },
            [](std::span<const std::uint8_t>) { return false; });
    }
    // Everything in flight is gone, as the process that ran it.
    void endProcess() {
        workers.drop();
        loopTasks_.clear();
        ++epoch_;
        file_.reset();  // its last sync meets the dead file; what it posts is dropped
        loopTasks_.clear();
        workers.drop();
    }

public:
    // The power goes with everything in flight; the box file opens again.
    void crash() {
        fs_->powerCut();
        endProcess();
        open();
    }
    // The process is killed with everything in flight; the files stay as the
    // kernel has them, and the box file opens again. What was answered as
    // durable before stays so (the caller checks that it is found).
    void kill() {
        fs_->killProcess();
        endProcess();
        openFile();
    }

    // kill(), checked as the store promises: every live frame that reads back
    // whole before the kill is found after it, and no frame that was not live
    // (cleared, dropped, or refused) comes back. Returns what broke, or empty.
    // (Once a sync has failed, neither need hold: pages it dropped may read
    // back as the disk has them, cleared frames too, and the open cuts what
    // follows damage, as this rig believes no frame past it.)
    std::string killChecked() {
        std::map<std::uint32_t, std::string> whole;
        std::vector<std::uint8_t> bytes;
        for (const auto& [n, f] : frames) {
            try {
                if (file_->readFrame(f.offset, f.length, f.checksum, bytes) == store::BoxFile::FrameRead::whole)
                    whole[n] = f.text;
            } catch (const store::StoreError&) {
            }
        }
        const auto live = frames;
        kill();
        for (const auto& [n, text] : whole) {
            const auto it = frames.find(n);
            if (it == frames.end() || it->second.text != text)
                return "frame " + std::to_string(n) + " read back whole and is lost after a process kill";
        }
        for (const auto& [n, f] : frames) {
            const auto it = live.find(n);
            if (it == live.end() || it->second.text != f.text)
                return "frame " + std::to_string(n) + ", not live, came back after a process kill";
        }
        return {};
    }

    // Appends the next frame, whose length depends on `bytes` alone; returns
    // its number. One that throws is remembered in `refused`.
    std::uint32_t append(std::size_t bytes) {
        const std::uint32_t n = next_++;
        char number[16];
        std::snprintf(number, sizeof number, "%010u", n);
        std::string text(bytes, char('a' + n % 26));
        text += number;
        const store::EncodedFrame frame = store::encodeFrame(registry_, store::Key(n), store::Value(text));
        std::uint64_t offset = 0;
        try {
            offset = file_->append(frame.bytes);
        } catch (...) {
            refused.insert(n);
            throw;
        }
        frames[n] = Frame{offset, static_cast<std::uint32_t>(frame.bytes.size()), checksumOf(frame.bytes), text};
        return n;
    }
    void flush() {
        const std::size_t i = flushes.size();
        Flush f;
        f.epoch = epoch_;
        for (const auto& [n, frame] : frames) f.covers.insert(n);
        flushes.push_back(std::move(f));
        file_->flush([this, i, epoch = epoch_](std::exception_ptr e) {
            if (epoch != epoch_) return;  // answered by a process that has died since
            if (flushes[i].durable) throw std::logic_error("a flush was answered twice");
            flushes[i].durable = !e;
            if (e) return;
            for (const std::uint32_t n : flushes[i].covers)
                if (auto it = frames.find(n); it != frames.end()) acknowledged[n] = it->second.text;
        });
    }
    void clear() {
        file_->clear();
        frames.clear();
        acknowledged.clear();
    }
    void compact() { file_->compact(); }

    // The event loop: one task, or every task queued (and those they queue).
    bool runLoopTask() {
        if (loopTasks_.empty()) return false;
        auto task = std::move(loopTasks_.front());
        loopTasks_.pop_front();
        task();
        return true;
    }
    void runLoop() {
        while (runLoopTask()) {
        }
    }
    // Runs every job and hands on every report, until nothing is left.
    void settle() {
        runLoop();
        while (!workers.idle()) {
            while (workers.queued() > 0) workers.run(0);
            while (workers.held() > 0) workers.deliver(0);
            runLoop();
        }
    }

    store::BoxFile& file() { return *file_; }
    int epoch() const { return epoch_; }
    std::size_t loopTasks() const { return loopTasks_.size(); }

    // Owner: every frame appended is live, in number order.
    store::FrameSpans liveFrames() override {
        store::FrameSpans live;
        for (const auto& [n, f] : frames) live.add(f.offset, f.length, f.checksum);
        return live;
    }
    void framesMoved(store::MovedFrames& moved) override {
        for (auto& [n, f] : frames) f.offset = moved(f.offset);
    }
    // Every frame has a key of its own, so the durable part holds no other
    // frame of a lost frame's key: it leaves the rig.
    void framesLost(const std::vector<store::LostFrame>& lostFrames) override {
        std::set<std::pair<std::uint64_t, std::uint32_t>> lost;
        for (const auto& f : lostFrames) lost.emplace(f.offset, f.checksum);
        std::set<std::uint32_t> gone;
        for (const auto& [n, f] : frames)
            if (lost.count({f.offset, f.checksum})) gone.insert(n);
        file_->forEachDurableFrame([&](std::uint64_t, std::span<const std::uint8_t> bytes) {
            store::BinaryReader in(store::format::frameBody(bytes), registry_);
            const std::uint32_t n = in.readKey().asInt();
            if (gone.count(n)) droppedDurable.push_back(n);
        });
        for (const std::uint32_t n : gone) {
            if (acknowledged.count(n)) droppedDurable.push_back(n);
            frames.erase(n);
            dropped.insert(n);
        }
    }

    ManualWorkers workers;
    std::chrono::steady_clock::time_point now{};
    std::map<std::uint32_t, Frame> frames;               // live, where the file has them
    std::map<std::uint32_t, std::string> acknowledged;   // answered as durable and not cleared since
    std::set<std::uint32_t> refused;                     // frames whose append threw
    std::set<std::uint32_t> dropped;                     // frames a repair found lost
    std::vector<std::uint32_t> droppedDurable;           // of those, ones answered as durable: none may be
    store::BoxFileLimits limits;                         // for the next open
    std::vector<Flush> flushes;
    std::vector<std::string> console;
    std::vector<store::DiskFault> faults;

private:
    static std::uint32_t checksumOf(std::span<const std::uint8_t> frame) {
        return store::format::readU32(frame.data() + frame.size() - store::format::kChecksumBytes);
    }

    std::shared_ptr<MemoryFileSystem> fs_;
    store::TypeRegistry registry_;
    std::unique_ptr<store::BoxFile> file_;
    std::deque<std::function<void()>> loopTasks_;
    std::uint32_t next_ = 0;
    int epoch_ = 0;
};

}  // namespace tuvek::testing
