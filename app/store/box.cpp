#include "store/box.h"

#include "store/binaryReader.h"
#include "store/binaryWriter.h"
#include "store/crc32.h"
#include "store/frameFormat.h"
#include "store/store.h"
#include "store/storeError.h"
#include "store/workerPool.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <limits>
#include <tuple>

namespace tuvek::store {

using namespace format;

namespace {

std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void writeU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

const Record* recordOf(const Value& v) {
    auto p = v.getIf<RecordPtr>();
    return p ? p->get() : nullptr;
}

// Reads a file front to back: from a read-only mapping where the file layer
// offers one, else through a window that slides over it, so opening a large box
// never copies the raw file into memory at once.
class FrameWindow {
public:
    explicit FrameWindow(File& file) : file_(file), mapped_(file.mapForReading()), size_(mapped_ ? 0 : file.size()) {}
    // The bytes [offset, offset + n) of the file, or nullptr when the file is shorter.
    const std::uint8_t* at(std::uint64_t offset, std::size_t n) {
        if (mapped_) {
            if (mapped_->release && offset >= released_ + kChunk * 8) {
                mapped_->release(static_cast<std::size_t>(offset));
                released_ = offset;
            }
            return offset + n <= mapped_->size ? mapped_->data + offset : nullptr;
        }
        if (offset >= start_ && offset + n <= start_ + filled_) return buf_.data() + (offset - start_);
        std::size_t keep = 0;
        if (offset >= start_ && offset < start_ + filled_) {
            keep = static_cast<std::size_t>(start_ + filled_ - offset);
            std::memmove(buf_.data(), buf_.data() + (offset - start_), keep);
        }
        // A small box needs no whole chunk.
        const std::uint64_t left = offset < size_ ? size_ - offset : 0;
        const std::size_t want = std::max(n, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, left)));
        if (buf_.size() < want) buf_.resize(want);
        const std::size_t got = file_.readAt(offset + keep, std::span(buf_.data() + keep, want - keep));
        start_ = offset;
        filled_ = keep + got;
        return filled_ >= n ? buf_.data() : nullptr;
    }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    File& file_;
    std::optional<MappedFile> mapped_;
    std::uint64_t size_;
    std::uint64_t released_ = 0;
    std::vector<std::uint8_t> buf_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace

Box::Box(Store& store, std::string name, std::string path)
    : store_(store), name_(std::move(name)), path_(std::move(path)) {
    frame_.reserve(kInitialEncodeBuffer);
}

Box::~Box() = default;

void Box::requireOpen() const {
    if (!file_) throw StoreError("Box \"" + name_ + "\" is closed.");
}

// ---------------------------------------------------------------- opening

void Box::load() {
    FileSystem& fs = *store_.options_.fileSystem;
    const std::string compactPath = store_.pathFor(name_, kCompactionExtension);
    try {
        fs.createDirectories(store_.folder_);
        // A compaction file beside the box file is an unfinished compaction: the
        // box file is still whole. Alone, it is a finished one whose rename was cut short.
        if (fs.exists(path_)) {
            if (fs.exists(compactPath)) fs.remove(compactPath);
        } else if (fs.exists(compactPath)) {
            store_.print("Restoring compacted file.");
            fs.rename(compactPath, path_);
            fs.syncDirectory(store_.folder_);
        }
        file_ = fs.open(path_, FileSystem::Mode::ReadWrite);
        lock_ = fs.lockExclusive(store_.pathFor(name_, kLockExtension));

        const std::uint64_t size = file_->size();
        FrameWindow window(*file_);
        // A frame is whole and its checksum holds: its length, else 0.
        const auto checkedFrame = [&](std::uint64_t at) -> std::uint32_t {
            if (size - at < kLengthBytes) return 0;
            const std::uint8_t* head = window.at(at, kLengthBytes);
            if (!head) return 0;
            const std::uint32_t length = readU32(head);
            if (length < kMinFrameLength || length > size - at) return 0;
            const std::uint8_t* frame = window.at(at, length);
            if (!frame) return 0;  // the file shrank under us: treat as a cut tail
            return crc32(frame, length - kChecksumBytes) == readU32(frame + length - kChecksumBytes) ? length : 0;
        };
        const auto decodes = [&](std::uint64_t at, std::uint32_t length) {
            const std::uint8_t* frame = window.at(at, length);
            try {
                BinaryReader in(std::span(frame + kLengthBytes, length - kLengthBytes - kChecksumBytes),
                                store_.registry_);
                in.readKey();
                if (in.remaining() != 0) in.readValue();
                return true;
            } catch (...) {
                return false;
            }
        };
        // After damage: the next offset where a frame checks and decodes, or `size`.
        const auto resync = [&](std::uint64_t from) {
            for (std::uint64_t at = from; size - at >= kMinFrameLength; ++at) {
                const std::uint8_t* marker = window.at(at + kLengthBytes, 1);
                if (!marker || (*marker != kKeyInt && *marker != kKeyText)) continue;
                if (const std::uint32_t length = checkedFrame(at); length && decodes(at, length)) return at;
            }
            return size;
        };

        std::vector<std::pair<std::uint64_t, std::uint64_t>> cuts;
        std::size_t keptAfter = 0;
        std::uint64_t offset = 0;
        std::uint64_t goodEnd = 0;  // end of the last good frame
        while (offset < size) {
            const std::uint32_t length = checkedFrame(offset);
            if (length == 0) {
                const std::uint64_t next = resync(offset + 1);
                if (next == size) break;  // nothing valid after it: a torn tail
                cuts.emplace_back(offset, next);
                offset = next;
                continue;
            }
            const std::uint8_t* frame = window.at(offset, length);
            // A frame with a good checksum that cannot be decoded fails the open
            // and leaves the file alone: cutting it would lose good data.
            BinaryReader in(std::span(frame + kLengthBytes, length - kLengthBytes - kChecksumBytes),
                            store_.registry_);
            Key key = in.readKey();
            if (in.remaining() == 0) {
                if (auto it = entries_.find(key); it != entries_.end()) {
                    unbind(it->second.value, nullptr);
                    entries_.erase(it);
                    ++superseded_;
                }
            } else {
                Value value = in.readValue();
                applyStore(key, std::move(value), offset, length);
            }
            offset += length;
            goodEnd = offset;
            if (!cuts.empty()) ++keptAfter;
        }
        if (offset < size || !cuts.empty()) store_.print("Recovering corrupted box.");
        if (!cuts.empty()) {
            // The damaged stretches go to a side file first; only then does the
            // box file lose them, rewritten from its good frames.
            if (offset < size) cuts.emplace_back(offset, size);
            DamageReport report{.box = name_, .cuts = cuts};
            for (const auto& [from, to] : cuts) report.bytesCut += to - from;
            report.framesKeptAfter = keptAfter;
            try {
                report.sidePath = saveCutBytes(cuts);
            } catch (const std::exception& e) {
                report.sideError = e.what();
            }
            writePos_ = goodEnd;
            if (!report.sidePath.empty()) {
                try {
                    compact();
                } catch (const std::exception& e) {
                    // The damage stays where it was; the next open finds it again.
                    report.sidePath.clear();
                    report.sideError = std::string("Could not rewrite the box: ") + e.what();
                    if (!file_) file_ = fs.open(path_, FileSystem::Mode::ReadWrite);
                }
            }
            if (report.sidePath.empty() && goodEnd < size) file_->truncate(goodEnd);  // the torn tail, as always
            if (store_.options_.damaged) store_.options_.damaged(report);
            offset = writePos_;
        } else if (offset < size) {
            file_->truncate(offset);
        }
        writePos_ = offset;
    } catch (...) {
        for (auto& [k, e] : entries_) unbind(e.value, nullptr);
        entries_.clear();
        file_.reset();
        lock_.reset();
        throw;
    }
}

std::string Box::saveCutBytes(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& cuts) {
    FileSystem& fs = *store_.options_.fileSystem;
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // <box>.damaged-<when>[-n].cut: what was cut out of the box file, and when.
    const std::string stem = store_.folder_ + "/" + name_ + ".damaged-" + stamp;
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
    fs.syncDirectory(store_.folder_);
    return side;
}

void Box::close() {
    if (!file_) return;
    // Whoever waits for durability gets it before the file goes.
    if (!waiters_.empty()) {
        std::exception_ptr error;
        try {
            file_->sync();
        } catch (...) {
            error = std::current_exception();
        }
        completeWaiters(std::numeric_limits<std::uint64_t>::max(), error);
    }
    for (auto& [k, e] : entries_) unbind(e.value, nullptr);
    entries_.clear();
    file_.reset();
    lock_.reset();
    try {
        store_.options_.fileSystem->remove(store_.pathFor(name_, kLockExtension));
    } catch (const StoreError&) {
        // A lock file left behind holds no data; the next open empties it again.
    }
    alive_.reset();
}

// ---------------------------------------------------------------- reads

const Value* Box::get(const Key& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second.value;
}

Value Box::get(const Key& key, Value fallback) const {
    const Value* v = get(key);
    return v ? *v : std::move(fallback);
}

const Value* Box::first() const { return entries_.empty() ? nullptr : &entries_.begin()->second.value; }

bool Box::containsKey(const Key& key) const { return entries_.count(key) != 0; }

std::vector<Key> Box::keys() const {
    std::vector<Key> out;
    out.reserve(entries_.size());
    for (const auto& [k, e] : entries_) out.push_back(k);
    return out;
}

std::vector<Value> Box::values() const {
    std::vector<Value> out;
    out.reserve(entries_.size());
    for (const auto& [k, e] : entries_) out.push_back(e.value);
    return out;
}

// ---------------------------------------------------------------- writes

const std::vector<std::uint8_t>& Box::encodeFrame(const Key& key, const Value* value) {
    frame_.clear();
    BinaryWriter out(frame_, store_.registry_);
    out.writeUint32(0);  // length, patched below
    out.writeKey(key);
    if (value) out.writeValue(*value);
    if (frame_.size() + kChecksumBytes > std::numeric_limits<std::uint32_t>::max())
        throw StoreError("Value is too large to store.");
    const auto length = static_cast<std::uint32_t>(frame_.size() + kChecksumBytes);
    writeU32(frame_.data(), length);
    out.writeUint32(crc32(frame_.data(), frame_.size()));
    return frame_;
}

// Appends the encoded frame at the end of the last good frame.
std::uint64_t Box::appendFrame() {
    const std::uint64_t offset = writePos_;
    try {
        file_->writeAt(offset, frame_);
    } catch (...) {
        // Drop a partial frame now; if that fails too, the next frame overwrites
        // it and the next open cuts whatever is left after the last good frame.
        try {
            file_->truncate(offset);
        } catch (...) {
        }
        throw;
    }
    writePos_ = offset + frame_.size();
    ++appendSeq_;
    return offset;
}

void Box::applyStore(const Key& key, Value&& value, std::uint64_t offset, std::uint32_t length) {
    // Keys mostly arrive in ascending order (invoice numbers, automatic keys):
    // one comparison with the last key then places the entry.
    std::map<Key, Entry>::iterator it;
    bool inserted = true;
    if (entries_.empty() || entries_.rbegin()->first < key) {
        it = entries_.emplace_hint(entries_.end(), key, Entry{});
    } else {
        std::tie(it, inserted) = entries_.try_emplace(key);
    }
    if (!inserted) {
        ++superseded_;
        unbind(it->second.value, &value);
    }
    it->second.value = std::move(value);
    it->second.offset = offset;
    it->second.length = length;
    bind(it->second.value, key);
    if (key.isInt() && static_cast<std::int64_t>(key.asInt()) > autoKey_) autoKey_ = key.asInt();
}

void Box::bind(const Value& value, const Key& key) {
    const Record* r = recordOf(value);
    if (!r) return;
    const RecordCodec* codec = store_.registry_.byType(typeid(*r));
    if (!codec || !codec->bound()) return;
    auto* rec = const_cast<Record*>(r);
    rec->box_ = this;
    rec->key_ = key;
}

// Unbinds a record that leaves its entry (unless the same object stays there).
void Box::unbind(const Value& value, const Value* replacement) {
    const Record* r = recordOf(value);
    if (!r || r->box_ != this) return;
    if (replacement && recordOf(*replacement) == r) return;
    auto* rec = const_cast<Record*>(r);
    rec->box_ = nullptr;
    rec->key_.reset();
}

void Box::put(const Key& key, Value value) {
    requireOpen();
    if (const Record* r = recordOf(value); r && r->box_) {
        if (r->box_ != this || *r->key_ != key)
            throw StoreError("This object is already stored in box \"" + r->box_->name() + "\" under the key \"" +
                             r->key_->toString() + "\"; one object cannot be stored under two keys.");
    }
    encodeFrame(key, &value);  // throws before anything changes
    const std::uint64_t offset = appendFrame();
    const auto length = static_cast<std::uint32_t>(frame_.size());
    notify(key, &value);
    applyStore(key, std::move(value), offset, length);
    afterWrite();
}

std::uint32_t Box::add(Value value) {
    requireOpen();
    if (autoKey_ >= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        throw StoreError("Box \"" + name_ + "\" has no automatic keys left.");
    const auto key = static_cast<std::uint32_t>(autoKey_ + 1);
    put(Key(key), std::move(value));
    return key;
}

void Box::remove(const Key& key) {
    requireOpen();
    encodeFrame(key, nullptr);  // a key without encoding fails even when absent
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    appendFrame();
    unbind(it->second.value, nullptr);
    entries_.erase(it);
    ++superseded_;
    notify(key, nullptr);
    afterWrite();
}

std::size_t Box::clear() {
    requireOpen();
    file_->truncate(0);
    writePos_ = 0;
    ++appendSeq_;
    const std::size_t n = entries_.size();
    for (auto& [k, e] : entries_) {
        unbind(e.value, nullptr);
        notify(k, nullptr);
    }
    entries_.clear();
    autoKey_ = -1;
    superseded_ = 0;
    return n;
}

// ---------------------------------------------------------------- listeners

Box::ListenerId Box::listen(Listener listener) {
    listeners_.emplace_back(nextListener_, std::move(listener));
    return nextListener_++;
}

void Box::unlisten(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void Box::notify(const Key& key, const Value* value) {
    if (listeners_.empty()) return;
    pendingEvents_.push_back(BoxEvent{key, value ? *value : Value(), value == nullptr});
    if (deliveryScheduled_) return;
    deliveryScheduled_ = true;
    store_.executor_([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.lock()) deliverEvents();
    });
}

void Box::deliverEvents() {
    deliveryScheduled_ = false;
    std::vector<BoxEvent> events;
    events.swap(pendingEvents_);
    std::weak_ptr<int> alive = alive_;
    for (const auto& event : events) {
        // A listener may add or remove listeners, or close the box.
        auto current = listeners_;
        for (const auto& [id, listener] : current) {
            if (!alive.lock()) return;
            listener(event);
        }
    }
}

// ---------------------------------------------------------------- compaction

void Box::afterWrite() {
    if (compactionDisabled_ || superseded_ <= kCompactionMinSuperseded) return;
    if (!entries_.empty() &&
        static_cast<double>(superseded_) / static_cast<double>(entries_.size()) <= kCompactionMinRatio)
        return;
    compact();
}

void Box::compact() {
    FileSystem& fs = *store_.options_.fileSystem;
    const std::string compactPath = store_.pathFor(name_, kCompactionExtension);

    std::vector<Entry*> live;
    live.reserve(entries_.size());
    for (auto& [k, e] : entries_) live.push_back(&e);
    std::sort(live.begin(), live.end(), [](const Entry* a, const Entry* b) { return a->offset < b->offset; });

    std::vector<std::uint64_t> newOffsets(live.size());
    std::uint64_t newSize = 0;
    try {
        auto out = fs.open(compactPath, FileSystem::Mode::Truncate);
        std::vector<std::uint8_t> buffer;
        buffer.reserve(kCompactionChunk * 2);
        std::uint64_t written = 0;
        auto flushBuffer = [&] {
            out->writeAt(written, buffer);
            written += buffer.size();
            buffer.clear();
        };
        for (std::size_t i = 0; i < live.size(); ++i) {
            const Entry& e = *live[i];
            const std::size_t at = buffer.size();
            buffer.resize(at + e.length);
            if (file_->readAt(e.offset, std::span(buffer.data() + at, e.length)) != e.length)
                throw StoreError("Could not compact box: Unexpected EOF.");
            newOffsets[i] = newSize;
            newSize += e.length;
            if (buffer.size() >= kCompactionChunk) flushBuffer();
        }
        flushBuffer();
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
        fs.syncDirectory(store_.folder_);
        file_ = fs.open(path_, FileSystem::Mode::ReadWrite);
    } catch (...) {
        compactionDisabled_ = true;
        throw;
    }
    for (std::size_t i = 0; i < live.size(); ++i) live[i]->offset = newOffsets[i];
    writePos_ = newSize;
    superseded_ = 0;
    syncedSeq_ = ++appendSeq_;
    completeWaiters(syncedSeq_, nullptr);
}

// ---------------------------------------------------------------- durability

namespace {
// Syncs overlap (each covers what was written before it began), so a caller
// need not wait for a running sync and then one more of its own.
constexpr int kMaxSyncsInFlight = 4;
}  // namespace

void Box::flush(FlushCallback done) {
    requireOpen();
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
        startSync();
        return;
    }
    // A sync is running: callers of this event-loop turn share one more, started beside it.
    if (syncStartQueued_) return;
    syncStartQueued_ = true;
    store_.executor_([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.lock()) return;
        syncStartQueued_ = false;
        startSyncIfWanted();
    });
}

void Box::startSyncIfWanted() {
    if (!file_ || syncsInFlight_ >= kMaxSyncsInFlight) return;
    const bool uncovered = std::any_of(waiters_.begin(), waiters_.end(),
                                       [&](const auto& w) { return w.first > startedSeq_; });
    if (uncovered) startSync();
}

void Box::startSync() {
    ++syncsInFlight_;
    const std::uint64_t target = appendSeq_;
    startedSeq_ = std::max(startedSeq_, target);
    store_.syncPool_->submit([file = file_, target, executor = store_.executor_, this,
                                alive = std::weak_ptr<int>(alive_)] {
        std::exception_ptr error;
        try {
            file->sync();
        } catch (...) {
            error = std::current_exception();
        }
        executor([this, alive, file, target, error] {
            if (!alive.lock()) return;
            // A file the box has since rewritten and replaced no longer matters.
            const bool replaced = file_ && file != file_;
            syncDone(target, replaced ? nullptr : error);
        });
    });
}

void Box::syncDone(std::uint64_t target, std::exception_ptr error) {
    --syncsInFlight_;
    if (syncError_) return;  // every waiter has had the error already
    if (error) {
        completeWaiters(target, error);
        if (!rewriteAfterFailedSync()) {
            syncError_ = error;
            completeWaiters(std::numeric_limits<std::uint64_t>::max(), error);
            return;
        }
    } else {
        syncedSeq_ = std::max(syncedSeq_, target);
        completeWaiters(syncedSeq_, nullptr);
    }
    // Callers that arrived while every slot was busy share the next sync.
    if (!syncStartQueued_) startSyncIfWanted();
}

bool Box::rewriteAfterFailedSync() {
    // The kernel may have dropped the pages it could not write, and the next
    // sync of this file can then succeed without them: a later flush would
    // call durable what is lost. The box is written afresh from what it holds.
    if (compactionDisabled_ || !file_) return false;
    try {
        compact();
        return true;
    } catch (...) {
        return false;
    }
}

void Box::completeWaiters(std::uint64_t upTo, std::exception_ptr error) {
    std::vector<FlushCallback> ready;
    std::erase_if(waiters_, [&](auto& w) {
        if (w.first > upTo) return false;
        ready.push_back(std::move(w.second));
        return true;
    });
    for (auto& done : ready) store_.executor_([done = std::move(done), error] { done(error); });
}

}  // namespace tuvek::store
