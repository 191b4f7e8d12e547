#include "store/box.h"

#include "store/fileSystem.h"
#include "store/frameCopy.h"
#include "store/frameFormat.h"
#include "store/store.h"
#include "store/storeError.h"
#include "store/workerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

namespace tuvek::store {

using namespace format;

namespace {

// A failed sync of a box with no more live frames than one copy buffer is
// repaired at once; a larger box is rewritten on a worker thread.
constexpr std::uint64_t kInlineCompactionBytes = kCompactionChunk;
// Frames written while a compaction copies are copied on the worker too while
// there are more than this, a few rounds at most; the rest on the event loop.
constexpr std::uint64_t kCatchUpBytes = std::uint64_t{1} << 20;
constexpr int kCatchUpRounds = 4;
// Frames no sync has covered are kept in memory up to this (a box nobody
// flushes keeps no more); past it, until a sync covers everything written, a
// rewrite checks what it reads back and fails when a frame was lost.
constexpr std::size_t kMaxUnsyncedBytes = std::size_t{4} << 20;
// A page whose write-back failed may read back as zeros, with every byte on
// it, including bytes an earlier sync covered.
constexpr std::uint64_t kPageBytes = 4096;

}  // namespace

// A compaction on a worker thread. It copies the live frames as they were
// when it began into the compaction file, then the frames written meanwhile;
// from then on every new frame goes to both files (the "shadow"), while the
// worker syncs the new file, renames it over the box file and syncs the
// folder. Until that rename the old file stays whole, so a crash at any point
// leaves a box file that holds every frame handed to the operating system.
struct Box::Compaction {
    // Fixed when it begins (startEnd, base and the offsets reset by a clear).
    std::shared_ptr<File> from;
    std::vector<std::uint64_t> oldOffsets;  // the live frames then, in key order
    std::vector<std::uint32_t> lengths;
    std::uint64_t startEnd = 0;  // the write position then
    std::size_t supersededAtStart = 0;
    // Filled by the copy: the new file holds the live frames in [0, base),
    // then the old file's bytes from startEnd on.
    std::shared_ptr<File> out;
    std::vector<std::uint64_t> newOffsets;  // aligned with oldOffsets
    std::uint64_t base = 0;
    std::uint64_t copiedTo = 0;  // old-file bytes before this are in `out`
    int catchUpRounds = 0;
    std::uint64_t seqAtSwitch = 0;  // the last change written before the shadow began
    bool renamed = false;           // the new file is the box file
    bool discarded = false;         // the box was cleared before the shadow began
    bool repairsFailedSync = false;
    std::exception_ptr syncError;   // the failed sync it repairs
    std::exception_ptr error;
    std::atomic<bool> stop{false};  // the box closes: stop copying
    // The box file's unsynced bytes as written, for the job that copies next.
    std::vector<std::uint8_t> held;
    std::uint64_t heldFrom = UINT64_MAX;
    HeldBytes heldBytes() const { return {heldFrom, held}; }

    // Whether a job runs on a worker, for close() to wait for.
    std::mutex mutex;
    std::condition_variable idle;
    bool working = false;
};

// ---------------------------------------------------------------- compaction

// The box file was just emptied.
void Box::compactionSeesClear() {
    if (shadow_) {
        // The compaction file becomes the box file when the worker renames it,
        // so it is emptied too; from here both files grow from 0 alike and
        // offsets carry over unchanged.
        try {
            shadow_->truncate(0);
        } catch (...) {
            // It would bring the cleared entries back: nothing written from
            // now on can be vouched for.
            syncError_ = std::current_exception();
            completeWaiters(std::numeric_limits<std::uint64_t>::max(), syncError_);
        }
        shadowPos_ = 0;
        compaction_->copiedTo = 0;
        compaction_->startEnd = 0;
        compaction_->base = 0;
        compaction_->oldOffsets.clear();
        compaction_->newOffsets.clear();
        compaction_->supersededAtStart = 0;
    } else if (compaction_) {
        compaction_->discarded = true;  // what it copied is gone
    }
}

void Box::afterWrite() {
    if (syncError_) {
        retryIfDue();
        return;
    }
    if (compactionDisabled_ || compaction_ || superseded_ <= kCompactionMinSuperseded) return;
    if (!index_.empty() &&
        static_cast<double>(superseded_) / static_cast<double>(index_.size()) <= kCompactionMinRatio)
        return;
    // Even a box of one entry compacts on a worker: its syncs and the rename
    // would otherwise stall the loop every few dozen writes.
    startCompaction();
}

// Compacts at once, on the calling thread: a box opened over damage, and the
// rewrite of a small box after a failed sync. Throws StoreError.
void Box::compact() {
    FileSystem& fs = *store_.options_.fileSystem;
    const std::string compactPath = store_.pathFor(name_, kCompactionExtension);

    std::vector<std::uint64_t> offsets;
    std::vector<std::uint32_t> lengths;
    offsets.reserve(index_.size());
    lengths.reserve(index_.size());
    index_.forEach([&](const IndexEntry& e) {
        offsets.push_back(e.offset);
        lengths.push_back(e.length);
    });
    CopiedFrames copied;
    try {
        auto out = fs.open(compactPath, FileSystem::Mode::Truncate);
        copied = copyFrames(*file_, *out, offsets, lengths, nullptr, unsyncedView(repairing_));
        // The new file must be durable before it replaces the old one, or a power
        // cut right after the rename could leave an empty queue behind.
        out->sync();
        out.reset();
        fs.rename(compactPath, path_);
    } catch (...) {
        // The compaction file stays behind; the next open deletes it.
        compactionDisabled_ = true;
        throw;
    }

    // The old descriptor now names a deleted file: never write through it again.
    file_.reset();
    try {
        file_ = fs.open(path_, FileSystem::Mode::ReadWrite);
    } catch (...) {
        compactionDisabled_ = true;
        throw;
    }
    std::size_t i = 0;
    index_.forEach([&](IndexEntry& e) { e.offset = copied.offsets[i++]; });
    writePos_ = copied.size;
    superseded_ = 0;
    resetUnsynced(writePos_);
    // Without it the rename may not survive a power cut; the box file holds
    // every frame either way, so only the promise waits.
    try {
        fs.syncDirectory(store_.folder_);
    } catch (...) {
        compactionDisabled_ = true;
        throw;
    }
    syncedSeq_ = ++appendSeq_;
    completeWaiters(syncedSeq_, nullptr);
}

void Box::onWorker(const std::shared_ptr<Compaction>& c, std::function<void(Compaction&)> job, CompactionStep then) {
    {
        std::lock_guard lock(c->mutex);
        c->working = true;
    }
    store_.syncPool_->submit([this, c, job = std::move(job), then, executor = store_.executor_,
                              alive = std::weak_ptr<int>(alive_)] {
        try {
            job(*c);
        } catch (...) {
            c->error = std::current_exception();
        }
        {
            std::lock_guard lock(c->mutex);
            c->working = false;
        }
        c->idle.notify_all();
        executor([this, c, then, alive] {
            if (alive.lock()) (this->*then)(c);
        });
    });
}

void Box::startCompaction() {
    auto c = std::make_shared<Compaction>();
    c->from = file_;
    c->oldOffsets.reserve(index_.size());
    c->lengths.reserve(index_.size());
    index_.forEach([&](const IndexEntry& e) {
        c->oldOffsets.push_back(e.offset);
        c->lengths.push_back(e.length);
    });
    c->startEnd = c->copiedTo = writePos_;
    c->supersededAtStart = superseded_;
    if (repairing_ && unsyncedKept_) {
        c->held = unsynced_;
        c->heldFrom = unsyncedFrom_;
    }
    compaction_ = c;
    onWorker(
        c,
        [fs = store_.options_.fileSystem, compactPath = store_.pathFor(name_, kCompactionExtension)](Compaction& c) {
            c.out = fs->open(compactPath, FileSystem::Mode::Truncate);
            CopiedFrames copied = copyFrames(*c.from, *c.out, c.oldOffsets, c.lengths, &c.stop, c.heldBytes());
            c.newOffsets = std::move(copied.offsets);
            c.base = copied.size;
        },
        &Box::compactionCopied);
}

// On the event loop: the live frames are copied; now the frames written
// meanwhile, then the shadow begins and the worker puts the new file in place.
void Box::compactionCopied(const std::shared_ptr<Compaction>& c) {
    if (c->discarded || c->error) {
        compactionFailed(c);
        return;
    }
    const auto newOffsetOf = [&](std::uint64_t old) { return c->base + (old - c->startEnd); };
    if (writePos_ - c->copiedTo > kCatchUpBytes && c->catchUpRounds < kCatchUpRounds) {
        ++c->catchUpRounds;
        const std::uint64_t from = c->copiedTo;
        const std::uint64_t to = writePos_;
        c->held.clear();
        c->heldFrom = UINT64_MAX;
        if (c->repairsFailedSync && unsyncedKept_) {
            c->held = unsynced_;
            c->heldFrom = unsyncedFrom_;
        }
        onWorker(
            c,
            [from, to, at = newOffsetOf(from)](Compaction& c) {
                copyBytes(*c.from, from, to, *c.out, at, c.heldBytes());
                c.copiedTo = to;
            },
            &Box::compactionCopied);
        return;
    }
    try {
        copyBytes(*file_, c->copiedTo, writePos_, *c->out, newOffsetOf(c->copiedTo),
                  unsyncedView(c->repairsFailedSync));
    } catch (...) {
        c->error = std::current_exception();
        compactionFailed(c);
        return;
    }
    c->copiedTo = writePos_;
    c->held.clear();
    c->held.shrink_to_fit();
    shadow_ = c->out;
    shadowPos_ = newOffsetOf(writePos_);
    c->seqAtSwitch = appendSeq_;
    onWorker(
        c,
        [fs = store_.options_.fileSystem, compactPath = store_.pathFor(name_, kCompactionExtension), path = path_,
         folder = store_.folder_](Compaction& c) {
            // Durable before it replaces the box file, as in compact().
            c.out->sync();
            fs->rename(compactPath, path);
            c.renamed = true;
            fs->syncDirectory(folder);
        },
        &Box::compactionFinished);
}

void Box::compactionFinished(const std::shared_ptr<Compaction>& c) {
    if (c->renamed) {
        // The compaction file is the box file now: its offsets and its end.
        std::size_t j = 0;
        index_.forEach([&](IndexEntry& e) {
            if (e.offset >= c->startEnd) {
                e.offset = c->base + (e.offset - c->startEnd);
                return;
            }
            // Unchanged since the copy began, so in its list, which is in key
            // order too.
            while (j < c->oldOffsets.size() && c->oldOffsets[j] != e.offset) ++j;
            if (j < c->oldOffsets.size()) e.offset = c->newOffsets[j];
        });
        file_ = c->out;
        // What the new file holds past the switch is what the old one held
        // past it, moved; the worker's sync covered what lies before.
        const std::uint64_t switchedAt = c->base + (c->copiedTo - c->startEnd);
        if (unsyncedKept_) {
            if (unsyncedFrom_ < c->copiedTo)
                unsynced_.erase(unsynced_.begin(),
                                unsynced_.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min<std::uint64_t>(c->copiedTo - unsyncedFrom_, unsynced_.size())));
            unsyncedFrom_ = switchedAt;
        } else if (shadowPos_ == switchedAt) {
            resetUnsynced(shadowPos_);
        }
        ++fileGeneration_;
        writePos_ = shadowPos_;
        superseded_ -= std::min(superseded_, c->supersededAtStart);
    }
    if (c->error) {
        compactionFailed(c);
        return;
    }
    compaction_.reset();
    shadow_.reset();
    rewritePending_ = false;
    // Everything up to the shadow's start was in the new file when it was synced.
    syncedSeq_ = std::max(syncedSeq_, c->seqAtSwitch);
    completeWaiters(syncedSeq_, nullptr);
    if (c->repairsFailedSync) leaveFault();
    startSyncIfWanted();
}

void Box::compactionFailed(const std::shared_ptr<Compaction>& c) {
    compaction_.reset();
    shadow_.reset();
    rewritePending_ = false;
    if (c->discarded) {
        // Cleared meanwhile: nothing it copied matters, nor what a failed sync lost.
        startSyncIfWanted();
        return;
    }
    // The compaction file stays behind; the next open deletes it.
    compactionDisabled_ = true;
    std::string reason = "unknown error";
    try {
        std::rethrow_exception(c->error);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    store_.print("Could not compact box \"" + name_ + "\": " + reason);
    // A repair that failed leaves the failed sync standing; a rename whose
    // folder sync failed may not survive a power cut, nor what follows it.
    if (c->repairsFailedSync || c->renamed) {
        enterFault(c->error ? c->error : c->syncError);
        return;
    }
    startSyncIfWanted();
}

// Closing: the worker stops copying and the box waits for it, so no job
// touches the box's files after it has closed.
void Box::stopCompaction() {
    if (!compaction_) return;
    compaction_->stop = true;
    std::unique_lock lock(compaction_->mutex);
    compaction_->idle.wait(lock, [&] { return !compaction_->working; });
}

// ---------------------------------------------------------------- durability

namespace {
// Syncs overlap (each covers what was written before it began), so a caller
// need not wait for a running sync and then one more of its own.
constexpr int kMaxSyncsInFlight = 4;
}  // namespace

void Box::flush(FlushCallback done) {
    requireOpen();
    retryIfDue();
    if (syncError_) {
        store_.executor_([done = std::move(done), error = syncError_] { done(error); });
        return;
    }
    if (appendSeq_ <= syncedSeq_) {
        store_.executor_([done = std::move(done)] { done(nullptr); });
        return;
    }
    waiters_.emplace_back(appendSeq_, std::move(done));
    if (syncsInFlight_ == 0) {
        startSyncIfWanted();
        return;
    }
    // A sync is running: callers of this event-loop turn share one more, started beside it.
    if (syncStartQueued_) return;
    syncStartQueued_ = true;
    later([this] {
        syncStartQueued_ = false;
        startSyncIfWanted();
    });
}

void Box::startSyncIfWanted() {
    // While a failed sync waits for the rewrite, a sync of the old file
    // vouches for nothing: the rewrite's own sync answers the waiters.
    if (!file_ || rewritePending_ || syncsInFlight_ >= kMaxSyncsInFlight) return;
    const bool uncovered = std::any_of(waiters_.begin(), waiters_.end(),
                                       [&](const auto& w) { return w.first > startedSeq_; });
    if (uncovered) startSync();
}

void Box::startSync() {
    ++syncsInFlight_;
    const std::uint64_t target = appendSeq_;
    const std::uint64_t end = writePos_;
    const std::uint64_t generation = fileGeneration_;
    startedSeq_ = std::max(startedSeq_, target);
    // While a compaction takes every frame too, the file that will replace
    // the box file must hold them durably as well.
    std::vector<std::shared_ptr<File>> files{file_};
    if (shadow_) files.push_back(shadow_);
    store_.syncPool_->submit([files, target, end, generation, executor = store_.executor_, this,
                              alive = std::weak_ptr<int>(alive_)] {
        std::vector<std::exception_ptr> errors(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            try {
                files[i]->sync();
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
        executor([this, alive, files, target, end, generation, errors] {
            if (!alive.lock()) return;
            // A file the box has since rewritten and replaced no longer matters.
            std::exception_ptr error;
            for (std::size_t i = 0; i < files.size() && !error; ++i)
                if (errors[i] && (files[i] == file_ || files[i] == shadow_)) error = errors[i];
            syncDone(target, end, generation, error);
        });
    });
}

void Box::syncDone(std::uint64_t target, std::uint64_t end, std::uint64_t generation, std::exception_ptr error) {
    --syncsInFlight_;
    if (syncError_) return;  // every waiter has had the error already
    if (error) {
        completeWaiters(target, error);
        if (!rewriteAfterFailedSync(error)) {
            enterFault(error);
            return;
        }
    }
    std::vector<FlushCallback> ready;
    if (!error && !rewritePending_) {
        syncedSeq_ = std::max(syncedSeq_, target);
        if (generation == fileGeneration_) syncedUpTo(end);
        ready = takeWaiters(syncedSeq_);
    }
    // Callers that arrived while every slot was busy share the next sync.
    if (!syncStartQueued_) startSyncIfWanted();
    // This already runs as a task of its own on the loop, so the callers are
    // answered here rather than one hand-over later; the box is not touched
    // after, as a caller may close it.
    for (const auto& done : ready) done(nullptr);
}

bool Box::rewriteAfterFailedSync(std::exception_ptr error) {
    // The kernel may have dropped the pages it could not write, and the next
    // sync of this file can then succeed without them: a later flush would
    // call durable what is lost. The box is written afresh, from the file
    // where a sync covered it and from memory where none did.
    if (compactionDisabled_ || !file_) return false;
    repairing_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{repairing_};
    if (!compaction_ && liveBytes_ <= kInlineCompactionBytes) {
        try {
            compact();
            return true;
        } catch (...) {
            return false;
        }
    }
    // A large box is written afresh on a worker (or by the compaction that
    // runs already); until it is in place, no waiter is answered.
    if (!compaction_) startCompaction();
    compaction_->repairsFailedSync = true;
    if (!compaction_->syncError) compaction_->syncError = error;
    rewritePending_ = true;
    // Syncs running now answer no one: waiters the rewrite leaves get syncs of their own.
    startedSeq_ = syncedSeq_;
    return true;
}

std::vector<Box::FlushCallback> Box::takeWaiters(std::uint64_t upTo) {
    std::vector<FlushCallback> ready;
    std::erase_if(waiters_, [&](auto& w) {
        if (w.first > upTo) return false;
        ready.push_back(std::move(w.second));
        return true;
    });
    return ready;
}

void Box::completeWaiters(std::uint64_t upTo, std::exception_ptr error) {
    std::vector<FlushCallback> ready = takeWaiters(upTo);
    if (ready.empty()) return;
    // One hand-over for the whole group: a sync answers many callers at once.
    store_.executor_([ready = std::move(ready), error] {
        for (const auto& done : ready) done(error);
    });
}

}  // namespace tuvek::store

namespace tuvek::store {

// ---------------------------------------------------------------- unsynced frames

void Box::keepUnsynced() {
    if (!unsyncedKept_) return;
    if (unsynced_.size() + frame_.size() > kMaxUnsyncedBytes) {
        unsyncedKept_ = false;
        unsynced_.clear();
        unsynced_.shrink_to_fit();
        return;
    }
    unsynced_.insert(unsynced_.end(), frame_.begin(), frame_.end());
}

// A sync of the current file covered its bytes before `end`.
void Box::syncedUpTo(std::uint64_t end) {
    if (!unsyncedKept_) {
        if (end == writePos_) resetUnsynced(end);
        return;
    }
    // The page that holds `end` stays: a later failed write-back may drop it.
    const std::uint64_t upTo = end / kPageBytes * kPageBytes;
    if (upTo <= unsyncedFrom_) return;
    const std::uint64_t drop = std::min<std::uint64_t>(upTo - unsyncedFrom_, unsynced_.size());
    unsynced_.erase(unsynced_.begin(), unsynced_.begin() + static_cast<std::ptrdiff_t>(drop));
    unsyncedFrom_ += drop;
}

void Box::resetUnsynced(std::uint64_t from) {
    unsynced_.clear();
    unsyncedFrom_ = from;
    unsyncedKept_ = true;
    ++fileGeneration_;
}

// Only a repair reads from memory: without a failed sync the file reads back as written.
HeldBytes Box::unsyncedView(bool repair) const {
    return repair && unsyncedKept_ ? HeldBytes{unsyncedFrom_, unsynced_} : HeldBytes{};
}

// ---------------------------------------------------------------- faults

void Box::enterFault(std::exception_ptr error) {
    const bool first = !faultReported_;
    syncError_ = error;
    completeWaiters(std::numeric_limits<std::uint64_t>::max(), error);
    const auto& options = store_.options_;
    retryDelay_ = retryDelay_.count() == 0 ? options.firstRetry : std::min(retryDelay_ * 2, options.lastRetry);
    retryAt_ = std::chrono::steady_clock::now() + retryDelay_;
    if (!first) return;
    faultReported_ = true;
    std::string reason = "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    store_.print("Box \"" + name_ + "\" cannot be made durable: " + reason);
    if (options.diskFault) options.diskFault(DiskFault{.box = name_, .path = path_, .reason = reason});
}

void Box::leaveFault() {
    retryDelay_ = std::chrono::milliseconds{0};
    if (!faultReported_) return;
    faultReported_ = false;
    store_.print("Box \"" + name_ + "\" is durable again.");
    if (store_.options_.diskFault) store_.options_.diskFault(DiskFault{.box = name_, .path = path_, .recovered = true});
}

// A faulted box tries its rewrite again once its back-off has passed.
void Box::retryIfDue() {
    if (!syncError_ || compaction_ || !file_ || std::chrono::steady_clock::now() < retryAt_) return;
    const std::exception_ptr error = std::exchange(syncError_, nullptr);
    compactionDisabled_ = false;
    startedSeq_ = syncedSeq_;
    if (!rewriteAfterFailedSync(error)) {
        enterFault(error);
        return;
    }
    // A small box was rewritten at once; a large one is on a worker.
    if (!rewritePending_) leaveFault();
}

}  // namespace tuvek::store
