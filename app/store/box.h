#pragma once

#include "store/value.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tuvek::store {

class File;
class FileLock;
class Store;

// One change of an entry, as a listener sees it.
struct BoxEvent {
    Key key;
    Value value;           // the new value; null for a deletion
    bool deleted = false;
};

// A named set of entries kept in one append-only file of checksummed frames.
//
// Threading: every call belongs to the event-loop thread that owns the Store.
// Writes are synchronous: when put/add/remove/clear return, the frame has been
// handed to the operating system (it survives a crash of the process); flush()
// makes it survive a power cut. A failed write throws StoreError and leaves
// memory and file as they were.
//
// Reads return the in-memory value itself: a record changed through a returned
// pointer is seen by every later read at once and reaches the file when stored
// again.
class Box {
public:
    using Listener = std::function<void(const BoxEvent&)>;
    using ListenerId = std::uint64_t;
    using FlushCallback = std::function<void(std::exception_ptr)>;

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
    bool containsKey(const Key& key) const;
    std::size_t length() const { return entries_.size(); }
    bool isEmpty() const { return entries_.empty(); }
    std::vector<Key> keys() const;
    std::vector<Value> values() const;
    // Visits entries in key order without copying; f(const Key&, const Value&).
    template <class F>
    void forEach(F&& f) const {
        for (const auto& [k, e] : entries_) f(k, e.value);
    }

    // Writes: one frame each.
    void put(const Key& key, Value value);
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
    // box is rewritten into a new file; if that fails as well, every later
    // flush fails with the sync's error until the box is opened again.
    void flush(FlushCallback done);

    // Counters, for tests and diagnostics.
    std::int64_t autoKeyCounter() const { return autoKey_; }
    std::size_t supersededFrames() const { return superseded_; }
    std::uint64_t writePosition() const { return writePos_; }

private:
    friend class Store;
    struct Entry {
        Value value;
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
    };

    Box(Store& store, std::string name, std::string path);
    void load();
    std::string saveCutBytes(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& cuts);
    void close();
    void requireOpen() const;
    const std::vector<std::uint8_t>& encodeFrame(const Key& key, const Value* value);
    std::uint64_t appendFrame();
    void applyStore(const Key& key, Value&& value, std::uint64_t offset, std::uint32_t length);
    void bind(const Value& value, const Key& key);
    void unbind(const Value& value, const Value* replacement);
    void notify(const Key& key, const Value* value);
    void deliverEvents();
    void afterWrite();
    void compact();
    void startSync();
    void startSyncIfWanted();
    void syncDone(std::uint64_t target, std::exception_ptr error);
    bool rewriteAfterFailedSync();  // false when the box could not be written afresh
    void completeWaiters(std::uint64_t upTo, std::exception_ptr error);

    Store& store_;
    std::string name_;
    std::string path_;
    std::shared_ptr<File> file_;
    std::unique_ptr<FileLock> lock_;
    std::map<Key, Entry> entries_;
    std::vector<std::uint8_t> frame_;
    std::uint64_t writePos_ = 0;
    std::int64_t autoKey_ = -1;
    std::size_t superseded_ = 0;
    bool compactionDisabled_ = false;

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
    std::vector<std::pair<std::uint64_t, FlushCallback>> waiters_;

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // guards callbacks posted to the executor
};

}  // namespace tuvek::store
