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

constexpr int kCatchUpRounds = 4;
// A repair that finds frames lost drops them and copies again; on the loop,
// this many times at most (each drop settles what was lost so far).
constexpr int kRepairRounds = 3;
// A page whose write-back failed may read back as zeros, with every byte on
// it, including bytes an earlier sync covered.
constexpr std::uint64_t kPageBytes = 4096;

// The frames written since the rewrite began that are not in the new file yet.
FrameSpans framesToCopy(const FrameSpans& since, std::size_t copied) {
    const auto from = static_cast<std::ptrdiff_t>(copied);
    FrameSpans rest;
    rest.offsets.assign(since.offsets.begin() + from, since.offsets.end());
    rest.lengths.assign(since.lengths.begin() + from, since.lengths.end());
    rest.checksums.assign(since.checksums.begin() + from, since.checksums.end());
    return rest;
}

}  // namespace

void BoxFile::compact() {
    if (state_ != State::serving || compactionOff_) return;
    startRewrite(Purpose::compaction);
}

void BoxFile::startRewrite(Purpose purpose) {
    FrameSpans live = owner_.liveFrames();
    const std::uint64_t liveBytes = std::accumulate(live.lengths.begin(), live.lengths.end(), std::uint64_t{0});
    if (purpose == Purpose::repair && liveBytes <= setup_.limits.inlineRepairBytes) {
        repairAtOnce(std::move(live));
        return;
    }
    auto r = std::make_shared<Rewrite>();
    r->purpose = purpose;
    r->from = file_;
    r->listed = std::move(live);
    r->listedUpTo = r->copiedTo = end_;
    if (purpose == Purpose::repair) {
        r->mayLoseFrom = durableEnd_;
        takeUnsynced(*r);
    }
    rewrite_ = r;
    moveTo(purpose == Purpose::repair ? State::repairing : State::compacting);
    onWorker(
        r,
        [fs = setup_.fileSystem, compactionPath = setup_.compactionPath](Rewrite& r) {
            // Locked before it is touched, so that it is locked once renamed.
            r.outLock = fs->lockDataFile(compactionPath);
            r.out = fs->open(compactionPath, FileSystem::Mode::Truncate);
            CopiedFrames copied = copyFrames(*r.from, *r.out, 0, r.listed, r.rules());
            r.newOffsets = std::move(copied.offsets);
            r.base = copied.size;
            r.lost = std::move(copied.lost);
        },
        &BoxFile::rewriteCopied);
}

// A small box is repaired on the loop. Frames found lost are dropped and the
// copy taken again.
void BoxFile::repairAtOnce(FrameSpans live) {
    try {
        for (int round = 1;; ++round) {
            const CopiedFrames copied = rewriteAtOnce(Purpose::repair, live);
            if (copied.lost.empty()) break;
            if (round == kRepairRounds) throw StoreError("Could not rewrite box: its frames keep being lost.");
            dropLost(copied.lost);
            live = owner_.liveFrames();
        }
        // Without it the rename may not survive a power cut; the box file holds
        // every frame either way, so only the promise waits.
        setup_.fileSystem->syncDirectory(setup_.folder);
        folderOwed_ = false;
    } catch (...) {
        enterFault(std::current_exception());
        return;
    }
    durable_ = written_;
    answer(durable_, nullptr);
    fault_ = nullptr;
    moveTo(State::serving);
}

// On the calling thread: the repair of a small box, and a box opened over
// damage. Throws StoreError; the box file is replaced only by a new file that
// is durable, and the offsets move only when it is in place. A repair that
// finds frames lost replaces nothing and returns them.
CopiedFrames BoxFile::rewriteAtOnce(Purpose purpose, const FrameSpans& live) {
    FileSystem& fs = *setup_.fileSystem;
    CopiedFrames copied;
    std::shared_ptr<File> out;
    try {
        std::unique_ptr<FileLock> outLock = fs.lockDataFile(setup_.compactionPath);  // as in startRewrite()
        out = fs.open(setup_.compactionPath, FileSystem::Mode::Truncate);
        CopyRules rules;
        if (purpose == Purpose::repair) {
            if (unsyncedKept_) rules.unsynced = {unsyncedFrom_, unsyncedBytes_};
            rules.mayLoseFrom = durableEnd_;
        }
        copied = copyFrames(*file_, *out, 0, live, rules);
        if (!copied.lost.empty()) return copied;
        // The new file must be durable before it replaces the old one, or a power
        // cut right after the rename could leave an empty queue behind.
        out->sync();
        fs.rename(setup_.compactionPath, setup_.path);
        boxLock_ = std::move(outLock);
        folderOwed_ = true;  // the caller syncs the folder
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
    durableEnd_ = end_;
    resetUnsynced(end_);
    return copied;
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
    if (state_ == State::closing || r->discarded || r->abandoned || r->error || !r->lost.empty()) {
        rewriteEnded(r);
        return;
    }
    if (end_ - r->copiedTo > setup_.limits.catchUpBytes && r->catchUpRounds < kCatchUpRounds) {
        ++r->catchUpRounds;
        if (r->purpose == Purpose::repair) takeUnsynced(*r);
        onWorker(
            r,
            [to = end_, at = r->newOffsetOf(r->copiedTo), frames = framesToCopy(r->since, r->sinceCopied)](Rewrite& r) {
                r.lost = copyFrames(*r.from, *r.out, at, frames, r.rules()).lost;
                r.copiedTo = to;
                r.sinceCopied += frames.offsets.size();
            },
            &BoxFile::rewriteCopied);
        return;
    }
    switchOver(r);
}

void BoxFile::switchOver(const std::shared_ptr<Rewrite>& r) {
    try {
        CopyRules rules = r->rules();
        rules.unsynced = {};
        if (r->purpose == Purpose::repair && unsyncedKept_) rules.unsynced = {unsyncedFrom_, unsyncedBytes_};
        r->lost = copyFrames(*file_, *r->out, r->newOffsetOf(r->copiedTo), framesToCopy(r->since, r->sinceCopied), rules)
                      .lost;
    } catch (...) {
        r->error = std::current_exception();
    }
    if (r->error || !r->lost.empty()) {
        rewriteEnded(r);
        return;
    }
    r->switchedAt = r->outEnd = r->newOffsetOf(end_);
    r->copiedTo = end_;
    r->since = {};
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
            {
                std::lock_guard renaming(r.renaming);
                if (r.stop) throw StoreError("The rewrite was stopped.");
                fs->rename(compactionPath, path);
                r.renamed = true;
            }
            fs->syncDirectory(folder);
        },
        &BoxFile::rewriteEnded);
}

// Every rewrite ends here, on the loop.
void BoxFile::rewriteEnded(const std::shared_ptr<Rewrite>& r) {
    if (state_ == State::closing) {
        takeRenamedFile(*r);
        r->outLock.reset();
        rewrite_.reset();
        auto closed = std::move(closed_);
        finishClose();
        if (closed) setup_.loop(std::move(closed));
        return;
    }
    const bool landed = r->renamed;
    if (landed) {
        land(*r);
        // Renamed, it failed only in its folder sync: until a later rewrite's
        // holds, the old file may come back after a power cut.
        folderOwed_ = r->error != nullptr;
    }
    // Not renamed, the compaction file is free for the next rewrite (a
    // worker's copy of this one may outlive it).
    r->outLock.reset();
    rewrite_.reset();
    // Cleared before the switch, nothing it copied matters, nor what it found
    // lost (its offsets may hold new frames now).
    const bool lost = !r->discarded && !r->lost.empty();
    if (r->abandoned || lost || (r->discarded && folderOwed_)) {
        try {
            if (lost) dropLost(r->lost);
        } catch (...) {
            enterFault(std::current_exception());
            return;
        }
        startRewrite(Purpose::repair);
        return;
    }
    if (r->discarded) {
        moveTo(State::serving);
        return;
    }
    if (landed && !r->error) {
        // Everything up to the switch was in the new file when the worker synced it.
        durable_ = std::max(durable_, r->writtenAtSwitch);
        answer(durable_, nullptr);
        moveTo(State::serving);
        return;
    }
    rewriteFailed(*r);
}

// The compaction file is the box file now: its offsets and its end.
void BoxFile::land(Rewrite& r) {
    MovedFrames moved(r.listed, r.newOffsets, r.listedUpTo, r.base);
    owner_.framesMoved(moved);
    file_ = r.out;
    boxLock_ = std::move(r.outLock);
    // What the new file holds past the switch is what the old one held past
    // it, moved; the worker's sync covered what lies before.
    const std::uint64_t sinceSwitch = r.outEnd - r.switchedAt;
    const bool kept = unsyncedKept_ && unsyncedFrom_ <= r.copiedTo &&
                      r.copiedTo + sinceSwitch - unsyncedFrom_ <= unsyncedBytes_.size();
    std::vector<std::uint8_t> since;
    if (kept) {
        const auto from = unsyncedBytes_.begin() + static_cast<std::ptrdiff_t>(r.copiedTo - unsyncedFrom_);
        since.assign(from, from + static_cast<std::ptrdiff_t>(sinceSwitch));
    }
    end_ = r.outEnd;
    durableEnd_ = r.switchedAt;
    resetUnsynced(r.switchedAt);
    if (kept) {
        unsyncedBytes_.insert(unsyncedBytes_.end(), since.begin(), since.end());
    } else if (sinceSwitch != 0) {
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
}

// The running rewrite was copied from, or stands beside, a file that lost
// pages, or lacks a frame the box file kept: it answers no one, and a repair
// follows once it is back.
void BoxFile::abandonRewrite() {
    rewrite_->abandoned = true;
    rewrite_->stop = true;
    if (state_ != State::repairing) moveTo(State::repairing);
}

// Empties the box file while a rewrite runs (throws StoreError and changes
// nothing when it cannot).
void BoxFile::clearDuringRewrite(Rewrite& r) {
    if (!r.switched) {
        file_->truncate(0);
        r.discarded = true;  // what it copied is gone
        return;
    }
    // The worker renames nothing meanwhile: which file is the box file stays as seen here.
    std::lock_guard renaming(r.renaming);
    if (!r.renamed) {
        // The old file stays the box file. The new one still holds the cleared
        // frames: it is never renamed and gets no more frames.
        file_->truncate(0);
        r.stop = true;
        r.discarded = true;
        r.outBroken = true;
        return;
    }
    // The new file is the box file already, and a kill would bring back what
    // it holds: it must be emptied, or the clear fails. The old file, nameless
    // now, only serves reads until the report lands.
    r.out->truncate(0);
    r.bothEmptied();
    try {
        file_->truncate(0);
    } catch (const StoreError&) {
        // Nothing reads it past the frames written to both from here on.
    }
}

// Frames past the durable part that no longer read back as written: a failed
// sync dropped them and memory no longer held them. No flush was answered by
// them; every flush that waits may cover one, so it gets an error.
void BoxFile::dropLost(const std::vector<LostFrame>& lost) {
    const bool one = lost.size() == 1;
    print("Box \"" + setup_.box + "\": " + std::to_string(lost.size()) + (one ? " frame" : " frames") +
          " written since its last good sync no longer read" + (one ? "s" : "") + " back and " +
          (one ? "is" : "are") + " dropped.");
    answerAll(std::make_exception_ptr(
        StoreError("Box \"" + setup_.box + "\" lost frames a failed sync had not made durable.")));
    owner_.framesLost(lost);
}

// Closing: a rewrite that renamed left its file as the box file.
void BoxFile::takeRenamedFile(Rewrite& r) {
    if (!r.renamed) return;
    file_ = r.out;
    boxLock_ = std::move(r.outLock);
    if (r.error || r.abandoned) {
        if (!fault_) fault_ = r.error ? r.error : std::make_exception_ptr(StoreError("The rewrite was abandoned."));
    } else if (r.purpose == Purpose::repair) {
        fault_ = nullptr;  // the repair is in place: the last sync answers
    }
}

// ---------------------------------------------------------------- unsynced bytes

void BoxFile::keepUnsynced(std::span<const std::uint8_t> frame) {
    if (!unsyncedKept_) return;
    const std::size_t limit = setup_.limits.unsyncedBytes;
    const std::size_t needed = unsyncedBytes_.size() + frame.size();
    if (needed > limit) {
        unsyncedKept_ = false;
        unsyncedBytes_.clear();
        unsyncedBytes_.shrink_to_fit();
        return;
    }
    // Grown by hand so that what it holds in reserve stays within the limit too.
    if (needed > unsyncedBytes_.capacity())
        unsyncedBytes_.reserve(std::min(limit, std::max(needed, unsyncedBytes_.capacity() * 2)));
    unsyncedBytes_.insert(unsyncedBytes_.end(), frame.begin(), frame.end());
}

// A repair copies what no sync covered from memory, while memory has it.
void BoxFile::takeUnsynced(Rewrite& r) const {
    std::vector<std::uint8_t>().swap(r.unsyncedBytes);  // the old copy goes before the new one is made
    r.unsyncedFrom = UINT64_MAX;
    if (!unsyncedKept_) return;
    r.unsyncedBytes = unsyncedBytes_;
    r.unsyncedFrom = unsyncedFrom_;
}

// A sync of the current file covered its bytes before `end`.
void BoxFile::syncedUpTo(std::uint64_t end) {
    durableEnd_ = std::max(durableEnd_, end);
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
