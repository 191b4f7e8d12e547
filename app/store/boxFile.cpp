#include "store/boxFile.h"

#include "store/frameFormat.h"
#include "store/storeError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>

namespace tuvek::store {

using namespace format;

namespace {

const char* nameOf(BoxFile::State state) {
    switch (state) {
        case BoxFile::State::closed: return "closed";
        case BoxFile::State::serving: return "serving";
        case BoxFile::State::compacting: return "compacting";
        case BoxFile::State::switching: return "switching";
        case BoxFile::State::repairing: return "repairing";
        case BoxFile::State::faulted: return "faulted";
        case BoxFile::State::closing: return "closing";
    }
    return "?";
}

// The moves of the state machine in the class comment.
bool allowed(BoxFile::State from, BoxFile::State to) {
    using S = BoxFile::State;
    if (from == S::closed) return to == S::serving;
    if (to == S::closing) return from != S::closing;
    if (to == S::closed) return from == S::closing;
    switch (to) {
        case S::serving: return from == S::compacting || from == S::switching || from == S::repairing || from == S::faulted;
        case S::compacting: return from == S::serving;
        case S::switching: return from == S::compacting;
        case S::repairing: return from == S::serving || from == S::compacting || from == S::switching || from == S::faulted;
        case S::faulted: return from == S::serving || from == S::repairing || from == S::switching;
        default: return false;
    }
}

}  // namespace

std::string BoxFile::reasonOf(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

std::uint64_t MovedFrames::operator()(std::uint64_t oldOffset) {
    if (oldOffset >= listedUpTo_) return base_ + (oldOffset - listedUpTo_);
    while (cursor_ < listed_.offsets.size() && listed_.offsets[cursor_] != oldOffset) ++cursor_;
    return cursor_ < listed_.offsets.size() ? newOffsets_[cursor_] : oldOffset;
}

BoxFile::BoxFile(BoxFileSetup setup, Owner& owner) : setup_(std::move(setup)), owner_(owner) {}

BoxFile::~BoxFile() {
    if (state_ == State::closed) return;
    if (state_ != State::closing) moveTo(State::closing);
    // The workers are done: a rewrite that renamed left the box file in place.
    if (rewrite_) takeRenamedFile(*rewrite_);
    if (!waiters_.empty()) {
        std::exception_ptr error = fault_;
        if (!error) {
            try {
                file_->sync();
            } catch (...) {
                error = std::current_exception();
            }
        }
        answerAll(error);
    }
    release();
}

void BoxFile::print(const std::string& line) const {
    if (setup_.console) {
        setup_.console(line);
        return;
    }
    std::cout << line << std::endl;
}

std::chrono::steady_clock::time_point BoxFile::now() const {
    return setup_.retry.now ? setup_.retry.now() : std::chrono::steady_clock::now();
}

// ---------------------------------------------------------------- the state machine

void BoxFile::moveTo(State next) {
    if (next != state_ && !allowed(state_, next)) broken("a move the state machine does not have");
    const State from = state_;
    state_ = next;
    switch (next) {
        case State::serving:
            // What the syncs still running cover no longer counts: they are of a
            // file since replaced, or of one a failed sync discredited.
            covering_ = durable_;
            retryDelay_ = std::chrono::milliseconds{0};
            if (faultReported_) {
                faultReported_ = false;
                print("Box \"" + setup_.box + "\" is durable again.");
                if (setup_.diskFault)
                    setup_.diskFault(DiskFault{.box = setup_.box, .path = setup_.path, .recovered = true});
            }
            holdState();
            startSyncIfWanted();
            return;
        case State::faulted: {
            answerAll(fault_);
            retryDelay_ = retryDelay_.count() == 0 ? setup_.retry.first : std::min(retryDelay_ * 2, setup_.retry.last);
            retryAt_ = now() + retryDelay_;
            if (faultReported_) break;
            faultReported_ = true;
            const std::string reason = reasonOf(fault_);
            print("Box \"" + setup_.box + "\" cannot be made durable: " + reason);
            if (setup_.diskFault) setup_.diskFault(DiskFault{.box = setup_.box, .path = setup_.path, .reason = reason});
            break;
        }
        case State::closing:
            // Waiters the last sync cannot answer: a failed sync is not repaired yet.
            if (from == State::repairing)
                fault_ = std::make_exception_ptr(
                    StoreError("Box \"" + setup_.box + "\" was closed before a failed sync was repaired."));
            if (rewrite_) rewrite_->stop = true;
            break;
        case State::closed:
        case State::compacting:
        case State::switching:
        case State::repairing:
            break;
    }
    holdState();
}

void BoxFile::holdState() const {
    const Rewrite* r = rewrite_.get();
    const bool rewriting = r != nullptr;
    const bool compaction = r && r->purpose == Purpose::compaction && !r->abandoned;
    if (durable_ > written_ || covering_ > written_ || syncsRunning_ < 0 || syncsRunning_ > setup_.limits.syncsInFlight)
        broken("the group commit's counters");
    if (durableEnd_ > end_) broken("a durable part past the file's end");
    switch (state_) {
        case State::closed:
            if (file_ || lock_ || boxLock_ || rewriting || !waiters_.empty())
                broken("closed, but something is still open");
            return;
        case State::serving:
            if (!file_ || rewriting || fault_ || folderOwed_) broken("serving with a rewrite, a fault or a rename at risk");
            return;
        case State::compacting:
            if (!compaction || r->switched || fault_) broken("compacting without a compaction that copies");
            return;
        case State::switching:
            if (!compaction || !r->switched || fault_) broken("switching without a compaction that switched");
            return;
        case State::repairing:
            if (!rewriting || compaction || fault_) broken("repairing without a repair or an abandoned rewrite");
            return;
        case State::faulted:
            if (!fault_ || rewriting || !waiters_.empty()) broken("faulted, but a rewrite runs or a flush waits");
            return;
        case State::closing:
            return;
    }
}

void BoxFile::broken(const char* what) const {
    // Going on could answer a flush whose frames are not durable.
    std::fprintf(stderr, "Box \"%s\" (%s): %s.\n", setup_.box.c_str(), nameOf(state_), what);
    std::abort();
}

// ---------------------------------------------------------------- opening

// Sends the good frames on and keeps where the damage lies.
class BoxFile::Scan final : public FrameReporter {
public:
    explicit Scan(const GoodFrame& good) : good_(good) {}
    void goodFrame(std::uint64_t offset, std::span<const std::uint8_t> frame) override {
        good_(offset, frame);
        goodEnd = offset + frame.size();
        if (!cuts.empty()) ++keptAfter;
    }
    void damagedStretch(std::uint64_t from, std::uint64_t to) override { cuts.emplace_back(from, to); }
    void tornTail(std::uint64_t from, std::uint64_t to) override { tail = {from, to}; }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> cuts;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> tail;
    std::uint64_t goodEnd = 0;  // end of the last good frame
    std::size_t keptAfter = 0;

private:
    const GoodFrame& good_;
};

void BoxFile::open(const GoodFrame& goodFrame, const FrameScanner::Believable& believable) {
    if (state_ != State::closed) throw StoreError("Box \"" + setup_.box + "\" is open already.");
    FileSystem& fs = *setup_.fileSystem;
    try {
        fs.createDirectories(setup_.folder);
        // Nothing of the box is touched before the locks are held: a second copy
        // of the app must not delete or rename what the holder owns. The lock
        // file guards only a name, which anyone may delete or replace; the box
        // file itself is locked too, and the holder's lock follows its data (a
        // compaction file is locked before it is renamed over the box file).
        lock_ = fs.lockExclusive(setup_.lockPath);
        // A compaction file beside the box file is an unfinished compaction: the
        // box file is still whole. Alone, it is a finished one whose rename was cut short.
        if (!fs.exists(setup_.path) && fs.exists(setup_.compactionPath)) {
            auto restoring = fs.lockDataFile(setup_.compactionPath);
            // Another copy may have restored it between the look and the lock
            // (its lock file gone), and the lock made a new, empty one: the box
            // file it restored is the one to lock then.
            if (!fs.exists(setup_.path)) boxLock_ = std::move(restoring);
        }
        if (boxLock_) {
            print("Restoring compacted file.");
            fs.rename(setup_.compactionPath, setup_.path);
        } else {
            boxLock_ = fs.lockDataFile(setup_.path);  // creates it when missing
            if (fs.exists(setup_.compactionPath)) fs.remove(setup_.compactionPath);
        }
        file_ = fs.open(setup_.path, FileSystem::Mode::ReadWrite);

        const std::uint64_t size = file_->size();
        Scan scan(goodFrame);
        FrameScanner(*file_, believable).scan(scan);

        std::uint64_t end = scan.tail ? scan.tail->first : size;
        if (scan.tail || !scan.cuts.empty()) print("Recovering corrupted box.");
        if (!scan.cuts.empty()) {
            // The damaged stretches go to a side file first; only then does the
            // box file lose them, rewritten from its good frames.
            auto cuts = scan.cuts;
            if (scan.tail) cuts.push_back(*scan.tail);
            DamageReport report{.box = setup_.box, .cuts = cuts};
            for (const auto& [from, to] : cuts) report.bytesCut += to - from;
            report.framesKeptAfter = scan.keptAfter;
            try {
                report.sidePath = saveCutBytes(cuts);
            } catch (const std::exception& e) {
                report.sideError = e.what();
            }
            end_ = scan.goodEnd;
            if (!report.sidePath.empty()) {
                try {
                    rewriteAtOnce(Purpose::compaction, owner_.liveFrames());
                } catch (const std::exception& e) {
                    // The damage stays where it was; the next open finds it again.
                    report.sidePath.clear();
                    report.sideError = std::string("Could not rewrite the box: ") + e.what();
                    if (!file_) file_ = fs.open(setup_.path, FileSystem::Mode::ReadWrite);
                }
            }
            if (report.sidePath.empty() && scan.goodEnd < size) file_->truncate(scan.goodEnd);  // the torn tail
            if (setup_.damaged) setup_.damaged(report);
            end = end_;
        } else if (scan.tail) {
            file_->truncate(end);
        }
        end_ = end;
        // A killed process may have left its last frames in the kernel's cache
        // only: synced now, everything found here is the durable part, which a
        // repair must keep and a lost frame's entry falls back to.
        if (size > 0) file_->sync();
        durableEnd_ = end_;
        // The box file's name is durable only once the folder is synced after
        // it was created or renamed here, or renamed by a process killed before
        // its own folder sync.
        fs.syncDirectory(setup_.folder);
        folderOwed_ = false;
        resetUnsynced(end);
    } catch (...) {
        file_.reset();
        boxLock_.reset();
        lock_.reset();
        throw;
    }
    moveTo(State::serving);
}

std::string BoxFile::saveCutBytes(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& cuts) {
    FileSystem& fs = *setup_.fileSystem;
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // <box>.damaged-<when>[-n].cut: what was cut out of the box file, and when.
    const std::string stem = setup_.folder + "/" + setup_.box + ".damaged-" + stamp;
    std::string side = stem + ".cut";
    for (int n = 2; fs.exists(side); ++n) side = stem + "-" + std::to_string(n) + ".cut";

    auto out = fs.open(side, FileSystem::Mode::Truncate);
    std::vector<std::uint8_t> buffer;
    std::uint64_t written = 0;
    for (const auto& [from, to] : cuts) {
        for (std::uint64_t at = from; at < to;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, kCompactionChunk));
            buffer.resize(n);
            if (file_->readAt(at, buffer) != n) throw StoreError("Could not copy the damaged bytes: Unexpected EOF.");
            out->writeAt(written, buffer);
            written += n;
            at += n;
        }
    }
    out->sync();
    fs.syncDirectory(setup_.folder);
    return side;
}

// ---------------------------------------------------------------- frames

std::uint64_t BoxFile::append(std::span<const std::uint8_t> frame) {
    if (!isOpen() || !file_) throw StoreError("Box \"" + setup_.box + "\" is closed.");
    const std::uint64_t offset = end_;
    const auto length = static_cast<std::uint32_t>(frame.size());
    // If this fails too, the next frame overwrites what is left and the next
    // open cuts whatever follows the last good frame.
    const auto dropPartial = [](File& file, std::uint64_t at) {
        try {
            file.truncate(at);
            return true;
        } catch (...) {
            return false;
        }
    };
    try {
        file_->writeAt(offset, frame);
    } catch (...) {
        dropPartial(*file_, offset);
        throw;
    }
    if (rewrite_ && rewrite_->switched && !rewrite_->outBroken) {
        // Both files hold the same frames, or the frame counts as not written.
        Rewrite& r = *rewrite_;
        try {
            r.out->writeAt(r.outEnd, frame);
            r.outEnd += length;
        } catch (...) {
            dropPartial(*r.out, r.outEnd);
            // Which file is the box file stays as seen here until this is settled.
            std::lock_guard renaming(r.renaming);
            if (dropPartial(*file_, offset)) throw;
            if (r.renamed) {
                // The box file is the new one and lacks the frame: it is not
                // written. Until the folder sync after the rename holds, a power
                // cut may bring the old file back, so the frame must not read
                // back there either: its length field goes.
                try {
                    static constexpr std::uint8_t kNoLength[4] = {};
                    file_->writeAt(offset, kNoLength);
                } catch (...) {
                }
                throw;
            }
            // The box file keeps the frame whole, and a crash would bring it
            // back: it counts as written. The new file, which lacks it, is never
            // renamed and answers no one.
            r.stop = true;
            r.outBroken = true;
            abandonRewrite();
        }
    } else if (rewrite_ && !rewrite_->switched) {
        // Checked against this when the rewrite copies it.
        rewrite_->since.add(offset, length, writtenChecksum(frame));
    }
    end_ = offset + length;
    ++written_;
    keepUnsynced(frame);
    return offset;
}

BoxFile::FrameRead BoxFile::readFrame(std::uint64_t offset, std::uint32_t length, std::uint32_t checksum,
                                      std::vector<std::uint8_t>& out) {
    if (!file_) throw StoreError("Box \"" + setup_.box + "\" is closed.");
    out.resize(length);
    if (length < kMinFrameLength || file_->readAt(offset, out) != length) return FrameRead::missing;
    return frameIsAsWritten(out, checksum) ? FrameRead::whole : FrameRead::changed;
}

void BoxFile::forEachDurableFrame(const GoodFrame& frame) {
    class Durable final : public FrameReporter {
    public:
        explicit Durable(const GoodFrame& frame) : frame_(frame) {}
        void goodFrame(std::uint64_t offset, std::span<const std::uint8_t> bytes) override { frame_(offset, bytes); }
        void damagedStretch(std::uint64_t from, std::uint64_t) override { lost(from); }
        void tornTail(std::uint64_t from, std::uint64_t) override { lost(from); }

    private:
        [[noreturn]] static void lost(std::uint64_t at) {
            throw StoreError("Could not rewrite box: the durable frame at byte " + std::to_string(at) +
                             " no longer reads back.");
        }
        const GoodFrame& frame_;
    } durable(frame);
    FrameScanner(*file_, [](std::span<const std::uint8_t>) { return true; }, durableEnd_).scan(durable);
}

void BoxFile::clear() {
    if (!isOpen() || !file_) throw StoreError("Box \"" + setup_.box + "\" is closed.");
    if (rewrite_) clearDuringRewrite(*rewrite_);
    else file_->truncate(0);
    end_ = 0;
    durableEnd_ = 0;
    resetUnsynced(0);
    ++written_;
}

// ---------------------------------------------------------------- flushes and syncs

void BoxFile::flush(Done done) {
    if (!isOpen()) throw StoreError("Box \"" + setup_.box + "\" is closed.");
    retryIfDue();
    if (state_ == State::faulted) {
        setup_.loop([done = std::move(done), error = fault_] { done(error); });
        return;
    }
    if (written_ <= durable_) {
        setup_.loop([done = std::move(done)] { done(nullptr); });
        return;
    }
    waiters_.emplace_back(written_, std::move(done));
    if (syncsRunning_ == 0) {
        startSyncIfWanted();
        return;
    }
    // A sync is running: callers of this event-loop turn share one more, started beside it.
    if (syncQueued_) return;
    syncQueued_ = true;
    setup_.loop([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.lock()) return;
        syncQueued_ = false;
        startSyncIfWanted();
    });
}

void BoxFile::startSyncIfWanted() {
    // Switching, the compaction file has no sync but the worker's; repairing,
    // no sync of the old file can vouch for anything.
    if (state_ != State::serving && state_ != State::compacting) return;
    if (syncsRunning_ >= setup_.limits.syncsInFlight) return;
    const bool uncovered =
        std::any_of(waiters_.begin(), waiters_.end(), [&](const auto& w) { return w.first > covering_; });
    if (uncovered) startSync();
}

void BoxFile::startSync() {
    ++syncsRunning_;
    const std::uint64_t target = written_;
    const std::uint64_t end = end_;
    const std::uint64_t generation = generation_;
    covering_ = std::max(covering_, target);
    setup_.workers([file = file_, target, end, generation, loop = setup_.loop, this,
                    alive = std::weak_ptr<int>(alive_)] {
        std::exception_ptr error;
        try {
            file->sync();
        } catch (...) {
            error = std::current_exception();
        }
        loop([this, alive, file, target, end, generation, error] {
            if (alive.lock()) syncDone(file, target, end, generation, error);
        });
    });
}

void BoxFile::syncDone(const std::shared_ptr<File>& file, std::uint64_t target, std::uint64_t end,
                       std::uint64_t generation, std::exception_ptr error) {
    --syncsRunning_;
    std::vector<Done> ready;
    // A report of a file since replaced says nothing now: the rewrite that
    // replaced it began after the sync did, and its own sync covered the same
    // frames. Faulted, every waiter has had the error already.
    if (file == file_ && state_ != State::faulted) {
        if (error) syncFailed(target, error);
        else ready = syncSucceeded(target, end, generation);
    }
    // Whatever the report, the flushes that wait may get a sync now: a slot is
    // free, or what held syncs back has ended. Callers that arrived while every
    // slot was busy share the one their turn starts at its end.
    if (!syncQueued_) startSyncIfWanted();
    // This already runs as a task of its own on the loop, so the callers are
    // answered here rather than one hand-over later; the file is not touched
    // after, as a caller may close the box.
    for (const auto& done : ready) done(nullptr);
}

// The callers a sync of the current file answers as durable.
std::vector<BoxFile::Done> BoxFile::syncSucceeded(std::uint64_t target, std::uint64_t end, std::uint64_t generation) {
    // Repairing, no sync of this file vouches for anything (it may have ended
    // after the one that failed); closing, the last sync answers.
    if (state_ == State::repairing || state_ == State::closing) return {};
    durable_ = std::max(durable_, target);
    if (generation == generation_) syncedUpTo(end);
    std::vector<Done> ready;
    std::erase_if(waiters_, [&](auto& w) {
        if (w.first > durable_) return false;
        ready.push_back(std::move(w.second));
        return true;
    });
    return ready;
}

// The kernel may have dropped the pages it could not write, and the next
// sync of this file can then succeed without them: a later flush would call
// durable what is lost. The box is written afresh, from the file where a
// sync covered it and from memory where none did.
void BoxFile::syncFailed(std::uint64_t target, std::exception_ptr error) {
    answer(target, error);
    switch (state_) {
        case State::serving:
            startRewrite(Purpose::repair);
            return;
        case State::compacting:
        case State::switching:
        case State::repairing:
            abandonRewrite();
            return;
        case State::closing:
            if (!fault_) fault_ = error;
            return;
        case State::closed:
        case State::faulted:
            return;
    }
}

void BoxFile::answer(std::uint64_t upTo, std::exception_ptr error) {
    std::vector<Done> ready;
    std::erase_if(waiters_, [&](auto& w) {
        if (w.first > upTo) return false;
        ready.push_back(std::move(w.second));
        return true;
    });
    if (ready.empty()) return;
    // One hand-over for the whole group: a sync answers many callers at once.
    setup_.loop([ready = std::move(ready), error] {
        for (const auto& done : ready) done(error);
    });
}

// ---------------------------------------------------------------- faults

void BoxFile::enterFault(std::exception_ptr error) {
    fault_ = error;
    moveTo(State::faulted);
}

void BoxFile::retryIfDue() {
    if (state_ != State::faulted || now() < retryAt_) return;
    fault_ = nullptr;
    startRewrite(Purpose::repair);
}

// ---------------------------------------------------------------- closing

void BoxFile::close(std::function<void()> closed) {
    if (!isOpen()) {
        if (closed) setup_.loop(std::move(closed));
        return;
    }
    moveTo(State::closing);
    if (rewrite_) {
        // The worker may be renaming over the box file: its job ends first.
        closed_ = std::move(closed);
        return;
    }
    finishClose();
    if (closed) setup_.loop(std::move(closed));
}

void BoxFile::finishClose() {
    // Whoever waits for durability gets it before the file goes, from a sync
    // on a worker that answers them itself.
    if (!waiters_.empty() && fault_) answerAll(fault_);
    if (!waiters_.empty()) {
        std::vector<Done> waiting;
        for (auto& w : waiters_) waiting.push_back(std::move(w.second));
        waiters_.clear();
        setup_.workers([file = file_, waiting = std::move(waiting), loop = setup_.loop] {
            std::exception_ptr error;
            try {
                file->sync();
            } catch (...) {
                error = std::current_exception();
            }
            loop([waiting, error] {
                for (const auto& done : waiting) done(error);
            });
        });
    }
    release();
    moveTo(State::closed);
}

void BoxFile::release() {
    file_.reset();
    // A worker's copy of the rewrite may outlive this: its lock goes now.
    if (rewrite_) rewrite_->outLock.reset();
    rewrite_.reset();
    fault_ = nullptr;
    // The box file is free before the lock file is: whoever gets the lock
    // file next gets the box too. (A last sync may still use the file; it
    // writes nothing.)
    boxLock_.reset();
    // The lock file goes while it is still held, and only by its holder: an
    // open elsewhere that got the old file before it went fails to lock it now,
    // or finds it no longer at its path once locked (lockExclusive). One
    // deleted or replaced by hand may be another holder's now: it stays.
    if (lock_ && lock_->stillAtPath()) {
        try {
            setup_.fileSystem->remove(setup_.lockPath);
        } catch (const StoreError&) {
            // A lock file left behind holds no data; the next open empties it again.
        }
    }
    lock_.reset();
    alive_ = std::make_shared<int>(0);  // what was posted before finds the file gone
}

}  // namespace tuvek::store
