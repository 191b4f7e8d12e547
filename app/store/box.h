#pragma once

#include "store/encodedFrame.h"
#include "store/entryIndex.h"
#include "store/value.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tuvek::store {

class File;
class FileLock;
class Store;
struct HeldBytes;

// One change of an entry, as a listener sees it.
struct BoxEvent {
    Key key;
    Value value;           // the new value; null for a deletion
    bool deleted = false;
};

// A named set of entries kept in one append-only file of checksummed frames.
//
// Threading: every call belongs to the event-loop thread that owns the Store;
// compaction and syncs run on the store's worker threads and report back
// through its executor.
//
// Writes are synchronous: when put/add/remove/clear return, the frame has been
// handed to the operating system (it survives a crash of the process); flush()
// makes it survive a power cut. A failed write throws StoreError and leaves
// memory and file as they were.
//
// Opening checks every frame and keeps, per key, where its latest frame lies;
// a value is built from its frame when it is read and kept in a small cache
// of recent reads and writes (a small box is built whole when it opens, as it
// fits the cache). A read returns the value the box holds: a record changed
// through a returned pointer is seen by every later read of its entry while
// anyone still holds that record (the box then hands out the same object)
// and reaches the file when stored again; a change nobody holds on to and
// nobody stores may be dropped with the cache. A pointer or reference that a
// read returns stays valid until its entry changes or the event-loop turn
// ends (the cache shrinks between turns). A read that cannot get its frame
// back from the file throws StoreError.
class Box {
public:
    using Listener = std::function<void(const BoxEvent&)>;
    using ListenerId = std::uint64_t;
    using FlushCallback = std::function<void(std::exception_ptr)>;
    static constexpr std::size_t npos = EntryIndex::npos;

    // What the box knows of an entry without reading its value.
    struct EntryInfo {
        int recordType = -1;    // type number of the record stored; -1 for any other value
        std::uint8_t flags = 0; // that record's index flags (RecordCodec::indexFlags)
    };

    ~Box();
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    const std::string& name() const { return name_; }  // lower-cased
    const std::string& path() const { return path_; }

    // Reads.
    const Value* get(const Key& key) const;  // nullptr when absent
    Value get(const Key& key, Value fallback) const;
    template <class R>
    std::shared_ptr<R> getRecord(const Key& key) const {
        const Value* v = get(key);
        return v ? v->record<R>() : nullptr;
    }
    const Value* first() const;  // position 0 of the key order; nullptr when empty
    template <class R>
    std::shared_ptr<R> firstRecord() const {
        const Value* v = first();
        return v ? v->record<R>() : nullptr;
    }
    bool containsKey(const Key& key) const { return index_.find(key) != nullptr; }
    std::size_t length() const { return index_.size(); }
    bool isEmpty() const { return index_.empty(); }
    std::vector<Key> keys() const;
    // Builds every value: for small boxes.
    std::vector<Value> values() const;
    // Visits entries in key order, building each value that is not at hand;
    // f(const Key&, const Value&) must not change the box.
    template <class F>
    void forEach(F&& f) const {
        const std::function<void(const Key&, const Value&)> visit = std::ref(f);
        forEachValue(visit);
    }

    // Reads by position in key order (0 is first()), for lists that show a
    // few rows of a large box at a time.
    const Key& keyAt(std::size_t position) const { return index_.at(position).key; }  // position < length()
    const Value& valueAt(std::size_t position) const;                               // position < length()
    template <class R>
    std::shared_ptr<R> recordAt(std::size_t position) const {
        return valueAt(position).record<R>();
    }
    std::size_t positionOf(const Key& key) const { return index_.positionOf(key); }  // npos when absent
    // Visits every key in key order with what the box knows of its value,
    // without reading a value; f(const Key&, EntryInfo) must not change the box.
    template <class F>
    void forEachKey(F&& f) const {
        index_.forEach([&](const IndexEntry& e) { f(e.key, EntryInfo{e.recordType, e.flags}); });
    }

    // Writes: one frame each.
    void put(const Key& key, Value value);
    // Stores `value` under frame.key with the bytes encoded ahead from it
    // (encodeFrame, with this store's registry; StoreError for another's).
    void put(EncodedFrame frame, Value value);
    std::uint32_t add(Value value);  // under the next automatic key, which it returns
    void remove(const Key& key);     // writes nothing when the key is absent
    std::size_t clear();             // empties the file; returns how many entries there were

    // Listeners run later on the event loop (through the store's executor),
    // once per stored, replaced or deleted entry, never inside the changing call.
    ListenerId listen(Listener listener);
    void unlisten(ListenerId id);

    // Calls `done` on the event loop once every frame written before this call
    // is on stable storage (or with the error). Callers of one event-loop turn
    // share one sync; a few syncs may run side by side. After a failed sync the
    // box is rewritten into a new file from the frames as they were written
    // (memory keeps what no sync has covered yet); if that fails as well, the
    // box is faulted: flushes fail at once with the sync's error, and after a
    // back-off a flush or write tries the rewrite again, until one holds.
    void flush(FlushCallback done);
    // The box could not be made durable and waits to try again.
    bool faulted() const { return syncError_ != nullptr; }

    // Runs `task` on the event loop after the tasks queued there already,
    // unless the box has closed by then.
    void later(std::function<void()> task) const;
    // Expires when the box closes; tells this box from a later one opened at
    // the same address.
    std::weak_ptr<const void> lifetime() const { return alive_; }

    // Counters, for tests and diagnostics.
    std::int64_t autoKeyCounter() const { return autoKey_; }
    std::size_t supersededFrames() const { return superseded_; }
    std::uint64_t writePosition() const { return writePos_; }
    // A compaction runs on a worker thread, never on the event loop's.
    bool compacting() const { return compaction_ != nullptr; }

private:
    friend class Store;
    class Loader;
    struct Compaction;
    struct Cached {
        Value value;
        std::uint64_t used = 0;   // the read or write clock when last touched
        std::uint32_t bytes = 0;  // the length of its frame
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    Box(Store& store, std::string name, std::string path);
    void load();
    std::string saveCutBytes(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& cuts);
    void close();
    void requireOpen() const;
    const std::vector<std::uint8_t>& encodeFrame(const Key& key, const Value* value);
    std::uint64_t appendFrame();
    void requireStorable(const Key& key, const Value& value) const;  // StoreError when it cannot be put
    void putEncoded(const Key& key, Value&& value);                  // frame_ holds the value's frame
    IndexEntry& placeFrame(const Key& key, std::uint64_t offset, std::uint32_t length, const Value* replacement);
    void applyStore(const Key& key, Value&& value, std::uint64_t offset, std::uint32_t length);
    void applyDeletion(const Key& key);
    void bind(const Value& value, const Key& key) const;
    void unbind(const Value& value, const Value* replacement) const;
    void notify(const Key& key, const Value* value);
    void deliverEvents();

    // Values: the cache of built ones and the records built earlier that
    // someone still holds.
    EntryInfo infoOf(const Value& value) const;
    const Value& cachedValue(const IndexEntry& entry) const;
    Value builtValue(const IndexEntry& entry) const;  // from held_ or the file
    const Value& cache(const Key& key, Value value, std::uint32_t bytes) const;
    // The value an entry leaves: unbound unless it stays (`replacement`);
    // its cache slot is kept for the replacement to take over, or dropped.
    void forget(const Key& key, const Value* replacement, bool keepSlot);
    // Every entry dropped from memory (a failed open, a close): built values
    // let go of the box, the index emptied; the file is not touched.
    void dropEntries();
    void trimCache() const;
    void forEachValue(const std::function<void(const Key&, const Value&)>& f) const;

    void afterWrite();
    void compact();
    void startCompaction();
    using CompactionStep = void (Box::*)(const std::shared_ptr<Compaction>&);
    void onWorker(const std::shared_ptr<Compaction>& c, std::function<void(Compaction&)> job, CompactionStep then);
    void compactionCopied(const std::shared_ptr<Compaction>& c);
    void compactionFinished(const std::shared_ptr<Compaction>& c);
    void compactionFailed(const std::shared_ptr<Compaction>& c);
    void stopCompaction();
    void compactionSeesClear();
    void startSync();
    void startSyncIfWanted();
    void syncDone(std::uint64_t target, std::uint64_t end, std::uint64_t generation, std::exception_ptr error);
    // The frames no sync has covered yet, as written.
    void keepUnsynced();
    void syncedUpTo(std::uint64_t end);
    void resetUnsynced(std::uint64_t from);
    HeldBytes unsyncedView(bool repair) const;
    // Faults: entered when a failed sync cannot be repaired, left when a later rewrite holds.
    void enterFault(std::exception_ptr error);
    void leaveFault();
    void retryIfDue();
    bool rewriteAfterFailedSync(std::exception_ptr error);  // false when the box could not be written afresh
    // Answers the waiters covered up to `upTo` in one task posted to the loop.
    void completeWaiters(std::uint64_t upTo, std::exception_ptr error);
    std::vector<FlushCallback> takeWaiters(std::uint64_t upTo);

    Store& store_;
    std::string name_;
    std::string path_;
    std::shared_ptr<File> file_;
    std::unique_ptr<FileLock> lock_;
    EntryIndex index_;
    std::uint64_t liveBytes_ = 0;  // the frames of the live entries
    std::vector<std::uint8_t> frame_;
    std::uint64_t writePos_ = 0;
    std::int64_t autoKey_ = -1;
    std::size_t superseded_ = 0;
    bool compactionDisabled_ = false;

    mutable std::unordered_map<Key, Cached, KeyHash> cache_;
    mutable std::uint64_t cacheBytes_ = 0;
    mutable std::uint64_t clock_ = 0;
    mutable bool trimQueued_ = false;
    mutable std::unordered_map<Key, std::weak_ptr<Record>, KeyHash> held_;
    mutable std::size_t heldSweepAt_ = 64;
    mutable std::vector<std::uint8_t> readBuffer_;

    // A compaction on a worker thread; while `shadow_` is set, every frame is
    // written to the compaction file too, at `shadowPos_`.
    std::shared_ptr<Compaction> compaction_;
    std::shared_ptr<File> shadow_;
    std::uint64_t shadowPos_ = 0;
    bool rewritePending_ = false;  // a failed sync waits for the box to be written afresh

    std::vector<std::pair<ListenerId, Listener>> listeners_;
    ListenerId nextListener_ = 1;
    std::vector<BoxEvent> pendingEvents_;
    bool deliveryScheduled_ = false;

    std::uint64_t appendSeq_ = 0;  // bumped by every change of the file
    std::uint64_t syncedSeq_ = 0;  // every change up to this is durable
    int syncsInFlight_ = 0;
    std::uint64_t startedSeq_ = 0;  // target of the latest sync begun
    bool syncStartQueued_ = false;
    std::exception_ptr syncError_;  // set when a failed sync could not be repaired
    std::chrono::steady_clock::time_point retryAt_{};
    std::chrono::milliseconds retryDelay_{0};
    bool faultReported_ = false;
    bool repairing_ = false;  // a rewrite after a failed sync is being set up
    // The file's bytes [unsyncedFrom_, writePos_) as written, while
    // unsyncedKept_ (dropped past a bound until a sync covers everything).
    std::vector<std::uint8_t> unsynced_;
    std::uint64_t unsyncedFrom_ = 0;
    bool unsyncedKept_ = true;
    std::uint64_t fileGeneration_ = 0;  // bumped when the file is emptied or replaced
    std::vector<std::pair<std::uint64_t, FlushCallback>> waiters_;

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // guards callbacks posted to the executor
};

}  // namespace tuvek::store
