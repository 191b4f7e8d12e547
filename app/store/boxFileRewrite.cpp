// The box file's rewrites: a compaction, and the repair after a failed sync,
// copied on a worker (or at once, for a small box) and put in place by a
// rename; and the copy of the bytes no sync has covered that a repair takes.

#include "store/boxFile.h"

#include "store/frameFormat.h"
#include "store/storeError.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace tuvek::store {

using namespace format;

namespace {

// A failed sync of a box with no more live frames than one copy buffer is
// repaired at once; a larger box is rewritten on a worker thread.
constexpr std::uint64_t kInlineRepairBytes = kCompactionChunk;
// Frames written while a rewrite copies are copied on the worker too while
// there are more than this, a few rounds at most; the rest on the event loop.
constexpr std::uint64_t kCatchUpBytes = std::uint64_t{1} << 20;
constexpr int kCatchUpRounds = 4;
// Frames no sync has covered are kept in memory up to this (a box nobody
// flushes keeps no more); past it, until a sync covers everything written, a
// repair checks what it reads back and fails when a frame was lost.
constexpr std::size_t kMaxUnsyncedBytes = std::size_t{4} << 20;
// A page whose write-back failed may read back as zeros, with every byte on
// it, including bytes an earlier sync covered.
constexpr std::uint64_t kPageBytes = 4096;

}  // namespace

void BoxFile::compact() {
    if (state_ != State::serving || compactionOff_) return;
    startRewrite(Purpose::compaction);
}

void BoxFile::startRewrite(Purpose purpose) {
    FrameSpans live = owner_.liveFrames();
    const std::uint64_t liveBytes = std::accumulate(live.lengths.begin(), live.lengths.end(), std::uint64_t{0});
    if (purpose == Purpose::repair && liveBytes <= kInlineRepairBytes) {
        try {
            rewriteAtOnce(purpose, live);
        } catch (...) {
            enterFault(std::current_exception());
            return;
        }
        leaveFault();
        moveTo(State::serving);
        startSyncIfWanted();
        return;
    }
    auto r = std::make_shared<Rewrite>();
    r->purpose = purpose;
    r->from = file_;
    r->listed = std::move(live);
    r->listedUpTo = r->copiedTo = end_;
    if (purpose == Purpose::repair && unsyncedKept_) {
        r->unsyncedBytes = unsyncedBytes_;
        r->unsyncedFrom = unsyncedFrom_;
    }
    rewrite_ = r;
    moveTo(purpose == Purpose::repair ? State::repairing : State::compacting);
    onWorker(
        r,
        [fs = setup_.fileSystem, compactionPath = setup_.compactionPath](Rewrite& r) {
            r.out = fs->open(compactionPath, FileSystem::Mode::Truncate);
            CopiedFrames copied = copyFrames(*r.from, *r.out, r.listed.offsets, r.listed.lengths, &r.stop, r.unsynced());
            r.newOffsets = std::move(copied.offsets);
            r.base = copied.size;
        },
        &BoxFile::rewriteCopied);
}

// On the calling thread: the repair of a small box, and a box opened over
// damage. Throws StoreError; the box file is replaced only by a new file that
// is durable, and the offsets move only when it is in place.
void BoxFile::rewriteAtOnce(Purpose purpose, const FrameSpans& live) {
    FileSystem& fs = *setup_.fileSystem;
    CopiedFrames copied;
    std::shared_ptr<File> out;
    try {
        out = fs.open(setup_.compactionPath, FileSystem::Mode::Truncate);
        const UnsyncedBytes unsynced =
            purpose == Purpose::repair && unsyncedKept_ ? UnsyncedBytes{unsyncedFrom_, unsyncedBytes_} : UnsyncedBytes{};
        copied = copyFrames(*file_, *out, live.offsets, live.lengths, nullptr, unsynced);
        // The new file must be durable before it replaces the old one, or a power
        // cut right after the rename could leave an empty queue behind.
        out->sync();
        fs.rename(setup_.compactionPath, setup_.path);
    } catch (...) {
        // The compaction file stays behind; the next open deletes it.
        if (purpose == Purpose::compaction) compactionOff_ = true;
        throw;
    }
    MovedFrames moved(live, copied.offsets, end_, copied.size);
    owner_.framesMoved(moved);
    // The old file is gone from its name: never write through it again.
    file_ = std::move(out);
    end_ = copied.size;
    resetUnsynced(end_);
    // Without it the rename may not survive a power cut; the box file holds
    // every frame either way, so only the promise waits.
    fs.syncDirectory(setup_.folder);
    durable_ = written_;
    answer(durable_, nullptr);
}

void BoxFile::onWorker(const std::shared_ptr<Rewrite>& r, std::function<void(Rewrite&)> job,
                       void (BoxFile::*then)(const std::shared_ptr<Rewrite>&)) {
    setup_.workers([r, job = std::move(job), then, loop = setup_.loop, this, alive = std::weak_ptr<int>(alive_)] {
        try {
            job(*r);
        } catch (...) {
            r->error = std::current_exception();
        }
        loop([this, r, then, alive] {
            if (alive.lock()) (this->*then)(r);
        });
    });
}

// On the event loop: the listed frames are copied; now the frames written
// meanwhile, then the switch, and the worker puts the new file in place.
void BoxFile::rewriteCopied(const std::shared_ptr<Rewrite>& r) {
    if (state_ == State::closing || r->discarded || r->abandoned || r->error) {
        rewriteEnded(r);
        return;
    }
    if (end_ - r->copiedTo > kCatchUpBytes && r->catchUpRounds < kCatchUpRounds) {
        ++r->catchUpRounds;
        const std::uint64_t from = r->copiedTo;
        const std::uint64_t to = end_;
        r->unsyncedBytes.clear();
        r->unsyncedFrom = UINT64_MAX;
        if (r->purpose == Purpose::repair && unsyncedKept_) {
            r->unsyncedBytes = unsyncedBytes_;
            r->unsyncedFrom = unsyncedFrom_;
        }
        onWorker(
            r,
            [from, to, at = r->base + (from - r->listedUpTo)](Rewrite& r) {
                copyBytes(*r.from, from, to, *r.out, at, r.unsynced());
                r.copiedTo = to;
            },
            &BoxFile::rewriteCopied);
        return;
    }
    switchOver(r);
}

void BoxFile::switchOver(const std::shared_ptr<Rewrite>& r) {
    const std::uint64_t at = r->base + (r->copiedTo - r->listedUpTo);
    try {
        const UnsyncedBytes unsynced = r->purpose == Purpose::repair && unsyncedKept_
                                           ? UnsyncedBytes{unsyncedFrom_, unsyncedBytes_}
                                           : UnsyncedBytes{};
        copyBytes(*file_, r->copiedTo, end_, *r->out, at, unsynced);
    } catch (...) {
        r->error = std::current_exception();
        rewriteEnded(r);
        return;
    }
    r->outEnd = at + (end_ - r->copiedTo);
    r->copiedTo = end_;
    r->unsyncedBytes.clear();
    r->unsyncedBytes.shrink_to_fit();
    r->switched = true;
    r->writtenAtSwitch = written_;
    if (state_ == State::compacting) moveTo(State::switching);
    onWorker(
        r,
        [fs = setup_.fileSystem, compactionPath = setup_.compactionPath, path = setup_.path,
         folder = setup_.folder](Rewrite& r) {
            // Durable before it replaces the box file, as in rewriteAtOnce().
            // No other sync of this file has run, so this one sees every
            // write-back error it had.
            r.out->sync();
            if (r.stop) throw StoreError("The rewrite was stopped.");
            fs->rename(compactionPath, path);
            r.renamed = true;
            fs->syncDirectory(folder);
        },
        &BoxFile::rewriteEnded);
}

void BoxFile::rewriteEnded(const std::shared_ptr<Rewrite>& r) {
    if (state_ == State::closing) {
        takeRenamedFile(*r);
        rewrite_.reset();
        auto closed = std::move(closed_);
        finishClose();
        if (closed) setup_.loop(std::move(closed));
        return;
    }
    const bool landed = r->renamed;
    if (landed) land(*r);
    rewrite_.reset();
    if (r->abandoned) {
        startRewrite(Purpose::repair);
        return;
    }
    if (landed && !r->error) {
        // Everything up to the switch was in the new file when the worker synced it.
        durable_ = std::max(durable_, r->writtenAtSwitch);
        answer(durable_, nullptr);
        if (r->purpose == Purpose::repair) leaveFault();
        moveTo(State::serving);
        startSyncIfWanted();
        return;
    }
    if (!landed && r->discarded) {
        // Cleared meanwhile: nothing it copied matters, nor what a failed sync lost.
        if (r->purpose == Purpose::repair) leaveFault();
        moveTo(State::serving);
        startSyncIfWanted();
        return;
    }
    rewriteFailed(*r);
}

// The compaction file is the box file now: its offsets and its end.
void BoxFile::land(Rewrite& r) {
    MovedFrames moved(r.listed, r.newOffsets, r.listedUpTo, r.base);
    owner_.framesMoved(moved);
    file_ = r.out;
    // What the new file holds past the switch is what the old one held past
    // it, moved; the worker's sync covered what lies before.
    const std::uint64_t switchedAt = r.base + (r.copiedTo - r.listedUpTo);
    const bool kept =
        unsyncedKept_ && unsyncedFrom_ <= r.copiedTo && r.copiedTo - unsyncedFrom_ <= unsyncedBytes_.size();
    std::vector<std::uint8_t> since;
    if (kept)
        since.assign(unsyncedBytes_.begin() + static_cast<std::ptrdiff_t>(r.copiedTo - unsyncedFrom_),
                     unsyncedBytes_.end());
    end_ = r.outEnd;
    resetUnsynced(switchedAt);
    if (kept) {
        unsyncedBytes_.insert(unsyncedBytes_.end(), since.begin(), since.end());
    } else if (r.outEnd != switchedAt) {
        unsyncedKept_ = false;
        unsyncedBytes_.clear();
    }
}

void BoxFile::rewriteFailed(Rewrite& r) {
    print("Could not compact box \"" + setup_.box + "\": " + reasonOf(r.error));
    // A repair that failed leaves the failed sync standing; a rename whose
    // folder sync failed may not survive a power cut, nor what follows it.
    if (r.purpose == Purpose::repair || r.renamed) {
        enterFault(r.error);
        return;
    }
    // The compaction file stays behind; the next open deletes it.
    compactionOff_ = true;
    moveTo(State::serving);
    startSyncIfWanted();
}

// The box file was just emptied.
void BoxFile::clearSeenByRewrite() {
    Rewrite& r = *rewrite_;
    if (!r.switched) {
        r.discarded = true;  // what it copied is gone
        return;
    }
    // The compaction file becomes the box file when the worker renames it, so
    // it is emptied too; from here both files grow from 0 alike and offsets
    // carry over unchanged.
    r.outEnd = r.copiedTo = r.listedUpTo = r.base = 0;
    r.listed = {};
    r.newOffsets.clear();
    try {
        r.out->truncate(0);
    } catch (...) {
        // It would bring the cleared entries back: it answers no one, and a
        // repair follows.
        r.abandoned = true;
        r.stop = true;
        if (state_ != State::repairing) moveTo(State::repairing);
    }
}

// Closing: a rewrite that renamed left its file as the box file.
void BoxFile::takeRenamedFile(Rewrite& r) {
    if (!r.renamed) return;
    file_ = r.out;
    if (r.error || r.abandoned) {
        if (!fault_) fault_ = r.error ? r.error : std::make_exception_ptr(StoreError("The rewrite was abandoned."));
    } else if (r.purpose == Purpose::repair) {
        fault_ = nullptr;  // the repair is in place: the last sync answers
    }
}

// ---------------------------------------------------------------- unsynced bytes

void BoxFile::keepUnsynced(std::span<const std::uint8_t> frame) {
    if (!unsyncedKept_) return;
    if (unsyncedBytes_.size() + frame.size() > kMaxUnsyncedBytes) {
        unsyncedKept_ = false;
        unsyncedBytes_.clear();
        unsyncedBytes_.shrink_to_fit();
        return;
    }
    unsyncedBytes_.insert(unsyncedBytes_.end(), frame.begin(), frame.end());
}

// A sync of the current file covered its bytes before `end`.
void BoxFile::syncedUpTo(std::uint64_t end) {
    if (!unsyncedKept_) {
        if (end == end_) resetUnsynced(end);
        return;
    }
    // The page that holds `end` stays: a later failed write-back may drop it.
    const std::uint64_t upTo = end / kPageBytes * kPageBytes;
    if (upTo <= unsyncedFrom_) return;
    const std::uint64_t drop = std::min<std::uint64_t>(upTo - unsyncedFrom_, unsyncedBytes_.size());
    unsyncedBytes_.erase(unsyncedBytes_.begin(), unsyncedBytes_.begin() + static_cast<std::ptrdiff_t>(drop));
    unsyncedFrom_ += drop;
}

// From here the copy starts at the page that holds `end`: a failed write-back
// of that page may drop the bytes before `end` on it too, which a sync covered.
void BoxFile::resetUnsynced(std::uint64_t end) {
    const std::uint64_t pageStart = end / kPageBytes * kPageBytes;
    unsyncedBytes_.resize(static_cast<std::size_t>(end - pageStart));
    unsyncedFrom_ = pageStart;
    unsyncedKept_ = true;
    ++generation_;
    if (unsyncedBytes_.empty()) return;
    try {
        if (file_->readAt(pageStart, unsyncedBytes_) == unsyncedBytes_.size()) return;
    } catch (const StoreError&) {
    }
    unsyncedKept_ = false;
    unsyncedBytes_.clear();
}

}  // namespace tuvek::store
