#pragma once

#include "store/boxFile.h"
#include "store/encodedFrame.h"
#include "store/entryIndex.h"
#include "store/value.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tuvek::store {

class TypeRegistry;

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
class Box : private BoxFile::Owner {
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

    // Opens the box over its file (made by its Store). `registry` holds the
    // codecs of every record the file holds and must outlive the box; `loop`
    // runs the box's deferred work on the event loop. Throws StoreError when
    // the file cannot be read, a frame cannot be decoded or another process
    // holds the box.
    Box(std::string name, const TypeRegistry& registry, Executor loop, BoxFileSetup file);
    ~Box() override;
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
    // (encodeFrame, with this box's registry; StoreError for another's).
    void put(EncodedFrame frame, Value value);
    std::uint32_t add(Value value);  // under the next automatic key, which it returns
    void remove(const Key& key);     // writes nothing when the key is absent
    std::size_t clear();             // empties the file; returns how many entries there were

    // Every entry's frame as the file holds it (the value last stored, not a
    // change made since through a held record), in key order, without
    // building a value: a copy that can undo a clear(). An entry whose frame
    // no longer reads back as written is left out.
    std::vector<EncodedFrame> frames() const;
    // Stores again a frame that frames() returned, building its value from it.
    void putFrame(EncodedFrame frame);

    // Listeners run later on the event loop (through the store's executor),
    // once per stored, replaced or deleted entry, never inside the changing call.
    ListenerId listen(Listener listener);
    void unlisten(ListenerId id);

    // Calls `done` on the event loop once every frame written before this call
    // is on stable storage (or with the error). Callers of one event-loop turn
    // share one sync; a few syncs may run side by side. After a failed sync the
    // box is rewritten into a new file from the frames as they were written
    // (memory keeps what no sync has covered yet, up to a bound; past it a
    // frame the failed sync lost is dropped, no flush having been answered by
    // it: its entry takes the value the synced part of the file holds for it,
    // or leaves the box, and listeners hear of it); if that fails as well, the
    // box is faulted: flushes fail at once with the sync's error, and after a
    // back-off a flush or write tries the rewrite again, until one holds.
    void flush(FlushCallback done);
    // The box could not be made durable and waits to try again.
    bool faulted() const { return file_.faulted(); }

    // Drops the entries at once (reads and writes fail from here) and closes
    // the file once no worker job uses it (BoxFile::close); `closed` runs on
    // the event loop afterwards. Called by the box's Store.
    void close(std::function<void()> closed);
    // close() waits for a worker's job.
    bool closing() const { return file_.state() == BoxFile::State::closing; }

    // Runs `task` on the event loop after the tasks queued there already,
    // unless the box has closed by then.
    void later(std::function<void()> task) const;
    // Expires when the box closes; tells this box from a later one opened at
    // the same address.
    std::weak_ptr<const void> lifetime() const { return alive_; }

    // Counters, for tests and diagnostics.
    std::int64_t autoKeyCounter() const { return autoKey_; }
    std::size_t supersededFrames() const { return superseded_; }
    std::uint64_t writePosition() const { return file_.end(); }
    // A compaction, or a rewrite after a failed sync, runs on a worker thread.
    bool compacting() const { return file_.compacting(); }

private:
    struct Cached {
        Value value;
        std::uint64_t used = 0;   // the read or write clock when last touched
        std::uint32_t bytes = 0;  // the length of its frame
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    // What its file asks when it rewrites the frames.
    FrameSpans liveFrames() override;
    void framesMoved(MovedFrames& moved) override;
    void framesLost(const std::vector<LostFrame>& frames) override;

    void applyFrame(std::uint64_t offset, std::span<const std::uint8_t> frame);  // while opening
    void requireOpen() const;
    const std::vector<std::uint8_t>& encodeFrame(const Key& key, const Value* value);
    void requireStorable(const Key& key, const Value& value) const;  // StoreError when it cannot be put
    void putEncoded(const Key& key, Value&& value);                  // frame_ holds the value's frame
    IndexEntry& placeFrame(const Key& key, std::uint64_t offset, std::span<const std::uint8_t> frame,
                           const Value* replacement);
    void applyStore(const Key& key, Value&& value, std::uint64_t offset, std::span<const std::uint8_t> frame);
    void applyDeletion(const Key& key);
    void bind(const Value& value, const Key& key) const;
    void unbind(const Value& value, const Value* replacement) const;
    void notify(const Key& key, const Value* value);
    void deliverEvents();
    void afterWrite();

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

    std::string name_;
    std::string path_;
    const TypeRegistry& registry_;
    Executor loop_;
    mutable BoxFile file_;
    EntryIndex index_;
    std::uint64_t liveBytes_ = 0;  // the frames of the live entries
    std::vector<std::uint8_t> frame_;
    std::int64_t autoKey_ = -1;
    std::size_t superseded_ = 0;
    std::size_t supersededAtRewrite_ = 0;  // dropped by the rewrite that runs

    mutable std::unordered_map<Key, Cached, KeyHash> cache_;
    mutable std::uint64_t cacheBytes_ = 0;
    mutable std::uint64_t clock_ = 0;
    mutable bool trimQueued_ = false;
    mutable std::unordered_map<Key, std::weak_ptr<Record>, KeyHash> held_;
    mutable std::size_t heldSweepAt_ = 64;
    mutable std::vector<std::uint8_t> readBuffer_;

    std::vector<std::pair<ListenerId, Listener>> listeners_;
    ListenerId nextListener_ = 1;
    std::vector<BoxEvent> pendingEvents_;
    bool deliveryScheduled_ = false;

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // guards tasks posted to the loop
};

}  // namespace tuvek::store
