#pragma once

// One box's bytes on disk and their durability: the box file, its lock and
// its compaction file. It speaks in frames and offsets; what a frame holds,
// and which frames are live, is its owner's (the Box).

#include "store/fileSystem.h"
#include "store/frameCopy.h"
#include "store/frameScanner.h"
#include "store/workerPool.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tuvek::store {

// Damage found while opening a box: stretches that were no frame, with good
// frames after them. The stretches were copied to `sidePath` and cut out.
struct DamageReport {
    std::string box;                                            // lower-cased name
    std::vector<std::pair<std::uint64_t, std::uint64_t>> cuts;  // [from, to) byte offsets in the old file
    std::uint64_t bytesCut = 0;
    std::size_t framesKeptAfter = 0;  // good frames that followed the first damage
    std::string sidePath;             // empty when the copy could not be written (then nothing was cut)
    std::string sideError;            // why the copy failed
};

// A box whose writes could not be made durable: a sync failed and so did the
// rewrite that repairs it. Told once when the fault begins and once when a
// later rewrite holds (`recovered`), on the event loop.
struct DiskFault {
    std::string box;  // lower-cased name
    std::string path;
    std::string reason;
    bool recovered = false;
};

// How long a faulted box file waits before it tries its repair again: `first`,
// doubled after each failed try up to `last`, measured on `now`.
struct RetryPolicy {
    std::chrono::milliseconds first{500};
    std::chrono::milliseconds last{30000};
    std::function<std::chrono::steady_clock::time_point()> now;  // steady_clock::now when empty
};

// Where the frames went when a rewrite landed. A frame listed when the rewrite
// began is asked for in the order of that list (frames since removed may be
// skipped); a frame written since, in any order.
class MovedFrames {
public:
    MovedFrames(const FrameSpans& listed, const std::vector<std::uint64_t>& newOffsets, std::uint64_t listedUpTo,
                std::uint64_t base)
        : listed_(listed), newOffsets_(newOffsets), listedUpTo_(listedUpTo), base_(base) {}
    std::uint64_t operator()(std::uint64_t oldOffset);

private:
    const FrameSpans& listed_;
    const std::vector<std::uint64_t>& newOffsets_;
    std::uint64_t listedUpTo_;  // the old file's end when the rewrite began
    std::uint64_t base_;        // where the old file's bytes from listedUpTo_ on begin in the new file
    std::size_t cursor_ = 0;
};

// Sizes that trade memory and copying against time on the event loop. None
// changes what a flush promises; tests lower them to reach every path with
// little data.
struct BoxFileLimits {
    // Frames no sync has covered are kept in memory up to this much (a box
    // nobody flushes keeps no more). It is a memory bound only: a repair takes
    // those frames from memory, and past it from the file, checked, dropping
    // the ones a failed sync lost; none of them was answered as durable.
    // A repair on a worker holds a copy of them as they were when it began
    // (or began its last catch-up round) while the box's own fills again, so
    // the peak is twice this, plus a page.
    std::size_t unsyncedBytes = std::size_t{4} << 20;
    // A failed sync of a box with no more live frames than this is repaired at
    // once; a larger box is rewritten on a worker thread.
    std::uint64_t inlineRepairBytes = 64000;
    // Frames written while a rewrite copies are copied on the worker too while
    // there are more than this, a few rounds at most; the rest on the event loop.
    std::uint64_t catchUpBytes = std::uint64_t{1} << 20;
    // Syncs overlap (each covers what was written before it began), so a
    // caller need not wait for a running sync and then one more of its own.
    // At most 4: the POSIX layer opens that many descriptions a file for them.
    int syncsInFlight = 4;
};

struct BoxFileSetup {
    std::string box;  // the box's lower-cased name, for messages
    std::string folder;
    std::string path;            // the box file
    std::string compactionPath;  // the new box file while a rewrite runs
    std::string lockPath;
    std::shared_ptr<FileSystem> fileSystem;
    Executor workers;  // runs a job on a worker thread
    Executor loop;     // runs a task on the event loop; callable from any thread
    RetryPolicy retry;
    BoxFileLimits limits;
    std::function<void(std::string_view)> console;
    std::function<void(const DamageReport&)> damaged;  // during open()
    std::function<void(const DiskFault&)> diskFault;   // on the event loop
};

// The bytes of one box on disk and whether they are durable.
//
// Threading: every call belongs to the event-loop thread; syncs and rewrites
// run on the workers and report back through `loop`. Nothing is called back
// from inside a call but the owner.
//
// The file's durable part is its first bytes up to the end a successful sync
// covered (all of it once open() has synced it; none after a clear). Every
// frame a flush was answered by lies there, and a rewrite must find each one
// as written; a frame past it that a failed sync lost is dropped.
//
// Durability is one state machine:
//
//   serving     No rewrite runs. Syncs of the box file answer the flushes that
//               wait: a few run side by side, and the callers of one
//               event-loop turn share one.
//   compacting  A compaction copies the live frames into the compaction file
//               on a worker, then on the loop the frames written meanwhile.
//               Syncs of the box file still answer flushes.
//   switching   Every new frame goes to both files while the worker syncs the
//               compaction file, renames it over the box file and syncs the
//               folder. No sync starts: the worker's is the only sync of the
//               compaction file, so it sees every write-back error of it, and
//               a flush waits for the rename (then a sync of the new file) or
//               for its failure (then a sync of the old one).
//   repairing   A sync failed: the kernel may have dropped the pages it could
//               not write and report that once, so no later sync of that file
//               answers anyone. A rewrite into a new file, taking from memory
//               the bytes no sync covered, answers the flushes when it lands.
//               A compaction that was running when the sync failed is
//               abandoned first: it lands without answering anyone, or fails,
//               and the repair then begins. A repair that finds frames past
//               the durable part lost answers every flush that waits with an
//               error, has the owner settle their entries, and begins again.
//   faulted     The repair failed. Every flush fails at once with its error;
//               once the back-off has passed, the next write or flush starts
//               the repair again.
//   closing     close() waits for the worker's rewrite, if one runs; a last
//               sync on a worker then answers the flushes that wait (with an
//               error when a failed sync was not repaired).
//   closed
//
//   closed     -> serving      open()
//   serving    -> compacting   compact()
//   compacting -> switching    the copy caught up
//   compacting, switching -> serving   the compaction landed, or failed
//                              without a sync error (the old file serves on;
//                              no compaction until the box opens again)
//   serving, compacting, switching -> repairing   a sync of the box file
//                              failed (or, before its rename, the compaction
//                              file refused a frame the box file kept)
//   repairing  -> serving      the repair landed, or a clear left nothing to
//                              repair (unless a rename's folder sync failed:
//                              then a repair follows, which renames again)
//   repairing, switching -> faulted   the repair failed, or a rename held but
//                              the folder sync after it failed
//   faulted    -> repairing    the back-off passed
//   (a box file no larger than one copy buffer is repaired at once, on the
//   loop: serving or faulted -> serving or faulted)
//   any        -> closing -> closed
//
// Entering a state does what that state promises (moveTo): serving asks
// whether a sync should start for the flushes that wait, faulted answers them
// all with its error, closing stops the rewrite. Every sync report, whatever
// file or state it belongs to, ends by asking the same.
class BoxFile {
public:
    enum class State { closed, serving, compacting, switching, repairing, faulted, closing };

    // What the file asks of the owner of its frames when it rewrites them.
    class Owner {
    public:
        virtual ~Owner() = default;
        // The frames of the live entries, for a rewrite about to begin.
        virtual FrameSpans liveFrames() = 0;
        // A rewrite landed: every offset the owner knows has moved.
        virtual void framesMoved(MovedFrames& moved) = 0;
        // A repair found these frames past the durable part and no longer as
        // written: a failed sync lost them, and no flush of theirs was answered
        // as durable. Each entry whose frame one was (the same offset and
        // checksum: a later frame may lie at that offset) takes what
        // the durable part holds for its key (forEachDurableFrame): its last
        // value there, or none. Called on the loop before the repair begins
        // again; it may append.
        virtual void framesLost(const std::vector<LostFrame>& frames) = 0;
    };
    using Done = std::function<void(std::exception_ptr)>;
    using GoodFrame = std::function<void(std::uint64_t offset, std::span<const std::uint8_t> frame)>;
    enum class FrameRead { whole, missing, changed };

    // `owner` must outlive the file.
    BoxFile(BoxFileSetup setup, Owner& owner);
    // Closes at once what close() did not: blocks until the last sync of a
    // flush that still waits. The workers must not run a job of this file
    // afterwards (the store joins its pool first).
    ~BoxFile();
    BoxFile(const BoxFile&) = delete;
    BoxFile& operator=(const BoxFile&) = delete;

    // Settles a compaction file left behind, takes the lock and scans the box
    // file: every good frame goes to `goodFrame` in file order (it may throw
    // to fail the open). A torn tail is cut; damage in the middle is copied
    // aside and the box rewritten without it (setup.damaged is told). Throws
    // StoreError and leaves everything closed.
    void open(const GoodFrame& goodFrame, const FrameScanner::Believable& believable);

    // Writes `frame` after the last good frame and returns its offset. A
    // failed write throws StoreError; the file then holds at most a cut-off
    // frame past its end, which the next append overwrites.
    std::uint64_t append(std::span<const std::uint8_t> frame);
    // The frame of `length` bytes at `offset`, checked: its length, and the
    // checksum it was written with.
    FrameRead readFrame(std::uint64_t offset, std::uint32_t length, std::uint32_t checksum,
                        std::vector<std::uint8_t>& out);
    // Every frame of the durable part, in file order (for Owner::framesLost).
    // Throws StoreError when one no longer reads back.
    void forEachDurableFrame(const GoodFrame& frame);
    // Empties the file (throws StoreError and changes nothing when it cannot).
    void clear();

    // Calls `done` on the event loop once every frame appended before this
    // call is on stable storage, or with the error that keeps it from there.
    void flush(Done done);
    // Starts a compaction on a worker when the file is serving and no
    // compaction has failed since it opened.
    void compact();
    // Starts the repair of a faulted file when its back-off has passed.
    void retryIfDue();

    // Closes once no worker job uses the file: the rewrite is stopped and
    // waited for, and whoever waits for a flush gets a last sync. `closed`
    // runs on the event loop afterwards.
    void close(std::function<void()> closed);

    State state() const { return state_; }
    bool isOpen() const { return state_ != State::closed && state_ != State::closing; }
    bool faulted() const { return state_ == State::faulted; }
    // A rewrite runs on a worker.
    bool compacting() const { return rewrite_ != nullptr; }
    std::uint64_t end() const { return end_; }  // the write position: the end of the last good frame

private:
    enum class Purpose { compaction, repair };
    // A rewrite on a worker. It copies the live frames as they were when it began
    // into the compaction file, then the frames written meanwhile; from the switch
    // on, every new frame goes to both files while the worker syncs the new file,
    // renames it over the box file and syncs the folder. Until that rename the old
    // file stays whole, so a crash at any point leaves a box file that holds every
    // frame handed to the operating system.
    //
    // The loop owns every member but the few the worker touches: `out`,
    // `outLock`, `newOffsets`, `base`, `copiedTo`, `sinceCopied` and `lost` while a copy job
    // runs (the loop waits for it), `renamed` and `error` (read once the job has
    // reported), `stop`.
    struct Rewrite {
        Purpose purpose = Purpose::compaction;
        // Fixed when it begins (the list and its end are reset by a clear).
        std::shared_ptr<File> from;
        FrameSpans listed;             // the live frames then
        std::uint64_t listedUpTo = 0;  // the write position then
        std::uint64_t mayLoseFrom = UINT64_MAX;  // a repair: the end of the durable part then
        // What no sync had covered, for the copy job of a repair.
        std::vector<std::uint8_t> unsyncedBytes;
        std::uint64_t unsyncedFrom = UINT64_MAX;
        CopyRules rules() const { return {{unsyncedFrom, unsyncedBytes}, mayLoseFrom, &stop}; }

        // Filled by the copy: the new file holds the listed frames in [0, base),
        // then the old file's frames from listedUpTo on.
        std::shared_ptr<File> out;
        std::unique_ptr<FileLock> outLock;  // on `out`: the box file's lock once it is renamed
        std::vector<std::uint64_t> newOffsets;  // aligned with listed
        std::uint64_t base = 0;
        std::uint64_t copiedTo = 0;  // old-file bytes before this are in `out`
        FrameSpans since;            // the frames written since it began, until the switch
        std::size_t sinceCopied = 0;  // of which these are in `out`
        int catchUpRounds = 0;
        std::vector<LostFrame> lost;  // frames a repair found lost: it begins again
        // Where a frame of the old file written since it began lies in the new one.
        std::uint64_t newOffsetOf(std::uint64_t oldOffset) const { return base + (oldOffset - listedUpTo); }

        bool switched = false;  // every new frame goes to `out` too, at outEnd
        std::uint64_t switchedAt = 0;  // the new file's end at the switch: what the worker's sync covers
        std::uint64_t outEnd = 0;
        std::uint64_t writtenAtSwitch = 0;  // the changes the worker's sync covers
        bool outBroken = false;  // `out` gets no more frames: it refused one the box file kept, or a clear called its rename off

        bool discarded = false;  // cleared before the switch: what it copied is gone
        bool abandoned = false;  // a sync failed meanwhile: it answers no one, and a repair follows
        std::atomic<bool> stop{false};     // closing or abandoned: copy no more, rename nothing
        std::atomic<bool> renamed{false};  // the new file is the box file
        // Held by the worker while it checks `stop` and renames, and by the loop
        // when it must know which file is the box file (a clear, or an append
        // the two files did not both take): `renamed` is then final.
        std::mutex renaming;
        std::exception_ptr error;

        // Both files were just emptied, after the switch: from here they grow
        // from 0 alike, so an offset of the box file is the same in the new
        // file, and nothing listed or copied before is in either.
        void bothEmptied() {
            listed = {};
            newOffsets.clear();
            listedUpTo = copiedTo = base = switchedAt = outEnd = 0;
        }
    };

    static std::string reasonOf(std::exception_ptr error);  // the text of an error, for messages

    // Opening.
    class Scan;
    std::string saveCutBytes(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& cuts);
    void release();

    // Syncs.
    void startSyncIfWanted();
    void startSync();
    void syncDone(const std::shared_ptr<File>& file, std::uint64_t target, std::uint64_t end, std::uint64_t generation,
                  std::exception_ptr error);
    std::vector<Done> syncSucceeded(std::uint64_t target, std::uint64_t end, std::uint64_t generation);
    void syncFailed(std::uint64_t target, std::exception_ptr error);
    void answer(std::uint64_t upTo, std::exception_ptr error);
    void answerAll(std::exception_ptr error) { answer(UINT64_MAX, std::move(error)); }

    // Rewrites (boxFileRewrite.cpp).
    void startRewrite(Purpose purpose);
    void repairAtOnce(FrameSpans live);
    CopiedFrames rewriteAtOnce(Purpose purpose, const FrameSpans& live);
    void onWorker(const std::shared_ptr<Rewrite>& r, std::function<void(Rewrite&)> job,
                  void (BoxFile::*then)(const std::shared_ptr<Rewrite>&));
    void rewriteCopied(const std::shared_ptr<Rewrite>& r);
    void switchOver(const std::shared_ptr<Rewrite>& r);
    void rewriteEnded(const std::shared_ptr<Rewrite>& r);
    void land(Rewrite& r);
    void rewriteFailed(Rewrite& r);
    void abandonRewrite();
    void clearDuringRewrite(Rewrite& r);
    void dropLost(const std::vector<LostFrame>& lost);
    void takeRenamedFile(Rewrite& r);

    // Closing.
    void finishClose();

    // Faults.
    void enterFault(std::exception_ptr error);
    std::chrono::steady_clock::time_point now() const;

    // The bytes no sync has covered yet (boxFileRewrite.cpp).
    void keepUnsynced(std::span<const std::uint8_t> frame);
    void takeUnsynced(Rewrite& r) const;
    void syncedUpTo(std::uint64_t end);
    void resetUnsynced(std::uint64_t from);

    // Moves the state machine and does what entering `next` promises.
    void moveTo(State next);
    void holdState() const;
    [[noreturn]] void broken(const char* what) const;
    void print(const std::string& line) const;

    BoxFileSetup setup_;
    Owner& owner_;
    State state_ = State::closed;
    std::shared_ptr<File> file_;
    std::unique_ptr<FileLock> lock_;     // on the lock file
    std::unique_ptr<FileLock> boxLock_;  // on the file at the box file's path
    std::uint64_t end_ = 0;
    std::uint64_t durableEnd_ = 0;  // the end of the durable part
    std::uint64_t generation_ = 0;  // bumped when the file is emptied or replaced

    // Group commit: changes are counted as they reach the file, and a flush
    // waits for a sync that began after its change.
    std::uint64_t written_ = 0;   // changes made to the file so far
    std::uint64_t durable_ = 0;   // every change up to this is on stable storage
    std::uint64_t covering_ = 0;  // the newest change a running sync covers
    int syncsRunning_ = 0;
    bool syncQueued_ = false;  // a sync shared by this turn's callers starts at its end
    std::vector<std::pair<std::uint64_t, Done>> waiters_;

    // The file's bytes [unsyncedFrom_, end_) as written, while unsyncedKept_:
    // after a failed sync the file may read back other bytes there. Dropped
    // past limits.unsyncedBytes until a sync covers everything written.
    std::vector<std::uint8_t> unsyncedBytes_;
    std::uint64_t unsyncedFrom_ = 0;
    bool unsyncedKept_ = true;

    std::shared_ptr<Rewrite> rewrite_;  // compacting, switching, repairing (and closing)
    bool folderOwed_ = false;           // a rename held but its folder sync failed: never serving meanwhile
    bool compactionOff_ = false;        // a compaction failed: none until the box opens again

    std::exception_ptr fault_;  // faulted: what every flush is answered; closing: what the last waiters are
    bool faultReported_ = false;
    std::chrono::steady_clock::time_point retryAt_{};
    std::chrono::milliseconds retryDelay_{0};

    std::function<void()> closed_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // guards tasks posted to the loop
};

}  // namespace tuvek::store
