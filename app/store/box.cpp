/*
 * Keeps a keyed collection stored as appended frames in a file, with an ordered index in memory
 * and a bounded cache of built values. Opening checks and indexes the frames; a read tries the
 * cache, then a record someone still holds, and only then the file. A write encodes and appends
 * its frame before index and cache change, so a failure in either step leaves the entries as they
 * were. Records of bound codecs know their box and key while stored. Events and cache trimming run
 * later through the loop, guarded by a token that close() replaces.
 */
#include "store/box.h"

#include "store/binaryReader.h"
#include "store/binaryWriter.h"
#include "store/frameFormat.h"
#include "store/storeError.h"
#include "store/typeRegistry.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace tuvek::store {

using namespace format;

namespace {

// Built values kept at hand per box; a box that fits is built whole when it opens.
constexpr std::size_t kCacheEntries = 1024;
// Counted in frame lengths, not in the memory of the built values: 4194304 bytes.
constexpr std::uint64_t kCacheBytes = std::uint64_t{4} << 20;

const Record* recordOf(const Value& v) {
    auto p = v.getIf<RecordPtr>();
    return p ? p->get() : nullptr;
}

}  // namespace

Box::Box(std::string name, const TypeRegistry& registry, Executor loop, BoxFileSetup file)
    : name_(std::move(name)), path_(file.path), registry_(registry), loop_(std::move(loop)),
      file_(std::move(file), static_cast<BoxFile::Owner&>(*this)) {
    frame_.reserve(kInitialEncodeBuffer);
    try {
        // After damage, a frame is believed only when its key and value decode.
        file_.open([this](std::uint64_t offset, std::span<const std::uint8_t> frame) { applyFrame(offset, frame); },
                   [&registry](std::span<const std::uint8_t> body) {
                       try {
                           BinaryReader in(body, registry);
                           in.checkKey();
                           if (in.remaining() != 0) in.checkValue();
                           return true;
                       } catch (...) {
                           return false;
                       }
                   });
        // A box that fits the cache is built whole: its reads never touch the file.
        if (index_.size() <= kCacheEntries && liveBytes_ <= kCacheBytes)
            index_.forEach([&](const IndexEntry& e) { cache(e.key, builtValue(e), e.length); });
    } catch (...) {
        // The destructor does not run when the constructor throws, so records built so far are
        // unbound from this box here.
        dropEntries();
        throw;
    }
}

Box::~Box() = default;

void Box::requireOpen() const {
    if (!file_.isOpen()) throw StoreError("Box \"" + name_ + "\" is closed.");
}

std::size_t Box::KeyHash::operator()(const Key& key) const {
    return key.isInt() ? std::hash<std::uint32_t>{}(key.asInt()) : std::hash<std::string>{}(key.asText()) + 1;
}

// ---------------------------------------------------------------- opening and closing

// A good frame of the file as it opens: checked and indexed, not built. One
// with a good checksum that cannot be decoded fails the open and leaves the
// file alone: cutting it would lose good data.
void Box::applyFrame(std::uint64_t offset, std::span<const std::uint8_t> frame) {
    BinaryReader in(frameBody(frame), registry_);
    Key key = in.readKey();
    if (in.remaining() == 0) {
        applyDeletion(key);
        return;
    }
    const ValueShape shape = in.checkValue();
    IndexEntry& e = placeFrame(key, offset, frame, nullptr);
    e.recordType = shape.type >= kFirstRecord ? static_cast<std::int16_t>(shape.type - kFirstRecord) : -1;
    e.flags = shape.flags;
}

void Box::dropEntries() {
    // A record can outlive its entry, so it is unbound while the box can still reach it. held_ has
    // weak pointers; expired ones are passed over.
    for (auto& [k, c] : cache_) unbind(c.value, nullptr);
    for (auto& [k, h] : held_)
        if (auto r = h.lock()) unbind(Value(r), nullptr);
    cache_.clear();
    cacheBytes_ = 0;
    held_.clear();
    index_.clear();
    liveBytes_ = 0;
}

void Box::close(std::function<void()> closed) {
    // Work queued by later() holds only a weak pointer to alive_, so replacing the token drops
    // pending events and trims. The callback is passed on even when the file is already closed.
    if (file_.isOpen()) {
        dropEntries();
        alive_ = std::make_shared<int>(0);  // deferred work finds the box gone
    }
    file_.close(std::move(closed));
}

FrameSpans Box::liveFrames() {
    FrameSpans live;
    live.offsets.reserve(index_.size());
    live.lengths.reserve(index_.size());
    live.checksums.reserve(index_.size());
    index_.forEach([&](const IndexEntry& e) { live.add(e.offset, e.length, e.checksum); });
    // Frames superseded after this listing still count once the frames have moved, so
    // framesMoved() needs the number reached by now.
    supersededAtRewrite_ = superseded_;
    return live;
}

// Walks the entries in key order, as liveFrames() listed them.
void Box::framesMoved(MovedFrames& moved) {
    index_.forEach([&](IndexEntry& e) { e.offset = moved(e.offset); });
    // With 60 superseded at the listing and 65 now, 5 remain. The minimum keeps the subtraction
    // from passing zero.
    superseded_ -= std::min(superseded_, supersededAtRewrite_);
    supersededAtRewrite_ = 0;
}

// Each entry whose frame was lost takes its last frame in the durable part of
// the file, written again, or leaves the box when that is a deletion or there
// is none. Listeners hear of it as of any change.
void Box::framesLost(const std::vector<LostFrame>& frames) {
    // By offset and checksum: a frame written since may lie where a lost one did.
    std::unordered_map<std::uint64_t, std::uint32_t> lost;
    for (const LostFrame& f : frames) lost.emplace(f.offset, f.checksum);
    std::unordered_map<Key, std::vector<std::uint8_t>, KeyHash> fallback;  // empty: none
    index_.forEach([&](const IndexEntry& e) {
        if (const auto it = lost.find(e.offset); it != lost.end() && it->second == e.checksum)
            fallback.emplace(e.key, std::vector<std::uint8_t>{});
    });
    if (fallback.empty()) return;
    // A later frame of a key replaces an earlier one here, and a deletion empties it again. What
    // remains is the key's last durable state: store, store, delete leaves nothing.
    file_.forEachDurableFrame([&](std::uint64_t, std::span<const std::uint8_t> frame) {
        BinaryReader in(frameBody(frame), registry_);
        const auto it = fallback.find(in.readKey());
        if (it == fallback.end()) return;
        if (in.remaining() == 0) it->second.clear();
        else it->second.assign(frame.begin(), frame.end());
    });
    for (auto& [key, frame] : fallback) {
        if (frame.empty()) {
            applyDeletion(key);
            notify(key, nullptr);
            continue;
        }
        BinaryReader in(frameBody(frame), registry_);
        in.readKey();
        Value value = in.readValue();
        const std::uint64_t offset = file_.append(frame);
        notify(key, &value);
        applyStore(key, std::move(value), offset, frame);
    }
}

// ---------------------------------------------------------------- reads

const Value* Box::get(const Key& key) const {
    // Null means that the key is absent; a stored null value gives a pointer to an empty Value.
    if (auto it = cache_.find(key); it != cache_.end()) {
        it->second.used = ++clock_;
        return &it->second.value;
    }
    const IndexEntry* e = index_.find(key);
    return e ? &cachedValue(*e) : nullptr;
}

Value Box::get(const Key& key, Value fallback) const {
    const Value* v = get(key);
    return v ? *v : std::move(fallback);
}

const Value* Box::first() const { return index_.empty() ? nullptr : &cachedValue(index_.at(0)); }

const Value& Box::valueAt(std::size_t position) const { return cachedValue(index_.at(position)); }

std::vector<Key> Box::keys() const {
    std::vector<Key> out;
    out.reserve(index_.size());
    index_.forEach([&](const IndexEntry& e) { out.push_back(e.key); });
    return out;
}

std::vector<Value> Box::values() const {
    std::vector<Value> out;
    out.reserve(index_.size());
    forEachValue([&](const Key&, const Value& v) { out.push_back(v); });
    return out;
}

// A scan neither fills the cache nor renews the use of cached entries, so it does not push out
// what single reads need. An uncached entry is read again after f returns, so the visitor must not
// store or remove entries.
void Box::forEachValue(const std::function<void(const Key&, const Value&)>& f) const {
    index_.forEach([&](const IndexEntry& e) {
        if (auto it = cache_.find(e.key); it != cache_.end()) {
            f(e.key, it->second.value);
            return;
        }
        const Value v = builtValue(e);
        f(e.key, v);
        // A record the visitor kept is the one later reads return.
        if (const auto* r = v.getIf<RecordPtr>(); r && r->use_count() > 1) held_[e.key] = *r;
    });
}

const Value& Box::cachedValue(const IndexEntry& entry) const {
    if (auto it = cache_.find(entry.key); it != cache_.end()) {
        it->second.used = ++clock_;
        return it->second.value;
    }
    return cache(entry.key, builtValue(entry), entry.length);
}

Value Box::builtValue(const IndexEntry& entry) const {
    // While someone still holds the record, that object is returned instead of a second one for
    // the same entry.
    if (auto h = held_.find(entry.key); h != held_.end()) {
        if (auto r = h->second.lock()) return Value(std::move(r));
        held_.erase(h);
    }
    requireOpen();
    switch (file_.readFrame(entry.offset, entry.length, entry.checksum, readBuffer_)) {
        case BoxFile::FrameRead::whole:
            break;
        case BoxFile::FrameRead::missing:
            throw StoreError("Box \"" + name_ + "\": the frame of \"" + entry.key.toString() +
                             "\" is missing from its file.");
        case BoxFile::FrameRead::changed:
            throw StoreError("Box \"" + name_ + "\": the frame of \"" + entry.key.toString() +
                             "\" changed in its file since the box was opened.");
    }
    BinaryReader in(frameBody(readBuffer_), registry_);
    if (in.readKey() != entry.key)
        throw StoreError("Box \"" + name_ + "\": the frame of \"" + entry.key.toString() +
                         "\" holds another key in its file.");
    Value value = in.readValue();
    bind(value, entry.key);
    return value;
}

const Value& Box::cache(const Key& key, Value value, std::uint32_t bytes) const {
    // An overwritten slot first gives back its old byte count: replacing 100 bytes with 160 adds
    // 60. The weak pointer goes, because the cache now owns the record.
    auto [it, inserted] = cache_.try_emplace(key);
    Cached& slot = it->second;
    if (!inserted) cacheBytes_ -= slot.bytes;
    slot.value = std::move(value);
    slot.bytes = bytes;
    slot.used = ++clock_;
    cacheBytes_ += bytes;
    held_.erase(key);
    // Trimmed between event-loop turns, so what a read returned stays valid
    // for the rest of the turn.
    if ((cache_.size() > kCacheEntries || cacheBytes_ > kCacheBytes) && !trimQueued_) {
        trimQueued_ = true;
        later([this] { trimCache(); });
    }
    return slot.value;
}

void Box::trimCache() const {
    trimQueued_ = false;
    if (cache_.size() <= kCacheEntries && cacheBytes_ <= kCacheBytes) return;
    // Least recently used first, as each use stamps a fresh clock_ value. The key pointers refer
    // into cache_, and each is used before its own entry is erased.
    std::vector<std::pair<std::uint64_t, const Key*>> byUse;
    byUse.reserve(cache_.size());
    for (const auto& [k, c] : cache_) byUse.emplace_back(c.used, &k);
    std::sort(byUse.begin(), byUse.end());
    // Down to three quarters, so a busy box does not trim on every turn.
    const std::size_t keepEntries = kCacheEntries / 4 * 3;
    const std::uint64_t keepBytes = kCacheBytes / 4 * 3;
    // The loop stops once both limits hold, 768 entries and 3145728 bytes. With 1025 small
    // entries, the 257 oldest go.
    for (const auto& [used, key] : byUse) {
        if (cache_.size() <= keepEntries && cacheBytes_ <= keepBytes) break;
        const auto it = cache_.find(*key);
        // A record someone still holds stays the entry's value for every later read.
        if (const auto* r = it->second.value.getIf<RecordPtr>(); r && r->use_count() > 1) held_[it->first] = *r;
        cacheBytes_ -= it->second.bytes;
        cache_.erase(it);
    }
    // Expired weak pointers are swept only when the map reaches a threshold, which is then set to
    // twice the survivors but at least 64: 100 left make it 200.
    if (held_.size() >= heldSweepAt_) {
        std::erase_if(held_, [](const auto& h) { return h.second.expired(); });
        heldSweepAt_ = std::max<std::size_t>(64, held_.size() * 2);
    }
}

// Ends the entry's tie to its present value. With keepSlot the cache slot and its byte count stay
// for cache() to overwrite, as applyStore() does.
void Box::forget(const Key& key, const Value* replacement, bool keepSlot) {
    if (auto it = cache_.find(key); it != cache_.end()) {
        unbind(it->second.value, replacement);
        if (!keepSlot) {
            cacheBytes_ -= it->second.bytes;
            cache_.erase(it);
        }
    }
    if (auto h = held_.find(key); h != held_.end()) {
        if (auto r = h->second.lock()) unbind(Value(std::move(r)), replacement);
        held_.erase(h);
    }
}

Box::EntryInfo Box::infoOf(const Value& value) const {
    const Record* r = recordOf(value);
    if (!r) return {};
    const RecordCodec* codec = registry_.byType(typeid(*r));
    if (!codec) return {};
    return {codec->typeId(), codec->indexFlags(*r)};
}

// ---------------------------------------------------------------- writes

namespace {

// A frame is length, key, optional value and checksum; without a value it is a deletion. The
// length covers the whole frame, itself and the checksum included: integer key 5 with a null value
// takes 4 + 5 + 1 + 4 = 14 bytes.
void encodeFrameInto(std::vector<std::uint8_t>& frame, const TypeRegistry& registry, const Key& key, const Value* value) {
    // Bytes left by an earlier encoding that threw are dropped here.
    frame.clear();
    BinaryWriter out(frame, registry);
    out.writeUint32(0);  // length, patched below
    out.writeKey(key);
    if (value) out.writeValue(*value);
    if (frame.size() + kChecksumBytes > std::numeric_limits<std::uint32_t>::max())
        throw StoreError("Value is too large to store.");
    const auto length = static_cast<std::uint32_t>(frame.size() + kChecksumBytes);
    // The checksum covers the length field, so the length must be in place first.
    writeU32(frame.data(), length);
    out.writeUint32(crc32(frame.data(), frame.size()));
}

}  // namespace

// Needs no box, so a value can be encoded ahead of its put(). The registry's address travels with
// the bytes, because put() accepts only a frame made with its own registry.
EncodedFrame encodeFrame(const TypeRegistry& registry, const Key& key, const Value& value) {
    EncodedFrame frame{key, {}, &registry};
    encodeFrameInto(frame.bytes, registry, key, &value);
    return frame;
}

const std::vector<std::uint8_t>& Box::encodeFrame(const Key& key, const Value* value) {
    encodeFrameInto(frame_, registry_, key, value);
    return frame_;
}

// Points the key's entry at a new frame, creating the entry if needed. A replaced frame leaves the
// live bytes and counts as superseded. Record type and flags are reset for the caller to fill in,
// which must happen before the index changes again.
IndexEntry& Box::placeFrame(const Key& key, std::uint64_t offset, std::span<const std::uint8_t> frame,
                            const Value* replacement) {
    const auto length = static_cast<std::uint32_t>(frame.size());
    auto [entry, inserted] = index_.insert(key);
    if (!inserted) {
        ++superseded_;
        liveBytes_ -= entry->length;
        forget(key, replacement, replacement != nullptr);
    }
    entry->offset = offset;
    entry->length = length;
    entry->checksum = writtenChecksum(frame);
    entry->recordType = -1;
    entry->flags = 0;
    liveBytes_ += length;
    // autoKey_ follows the highest integer key placed and does not drop when an entry is removed:
    // after key 7, add() takes 8.
    if (key.isInt() && static_cast<std::int64_t>(key.asInt()) > autoKey_) autoKey_ = key.asInt();
    return *entry;
}

// placeFrame() unbinds the old record, so bind() must come after it. The value is moved into the
// cache last, since its type, flags and binding are taken from it first.
void Box::applyStore(const Key& key, Value&& value, std::uint64_t offset, std::span<const std::uint8_t> frame) {
    const auto length = static_cast<std::uint32_t>(frame.size());
    IndexEntry& entry = placeFrame(key, offset, frame, &value);
    const EntryInfo info = infoOf(value);
    entry.recordType = static_cast<std::int16_t>(info.recordType);
    entry.flags = info.flags;
    bind(value, key);
    cache(key, std::move(value), length);
}

void Box::applyDeletion(const Key& key) {
    const IndexEntry* entry = index_.find(key);
    if (!entry) return;
    liveBytes_ -= entry->length;
    forget(key, nullptr, false);
    index_.erase(key);
    ++superseded_;
}

void Box::bind(const Value& value, const Key& key) const {
    const Record* r = recordOf(value);
    if (!r) return;
    const RecordCodec* codec = registry_.byType(typeid(*r));
    if (!codec || !codec->bound()) return;
    auto* rec = const_cast<Record*>(r);
    rec->box_ = const_cast<Box*>(this);
    rec->key_ = key;
}

// Unbinds a record that leaves its entry (unless the same object stays there).
void Box::unbind(const Value& value, const Value* replacement) const {
    const Record* r = recordOf(value);
    if (!r || r->box_ != this) return;
    if (replacement && recordOf(*replacement) == r) return;
    auto* rec = const_cast<Record*>(r);
    rec->box_ = nullptr;
    rec->key_.reset();
}

void Box::requireStorable(const Key& key, const Value& value) const {
    requireOpen();
    if (const Record* r = recordOf(value); r && r->box_) {
        // Storing a bound record again under its own key passes, so an edited object can be saved
        // in place.
        if (r->box_ != this || *r->key_ != key)
            throw StoreError("This object is already stored in box \"" + r->box_->name() + "\" under the key \"" +
                             r->key_->toString() + "\"; one object cannot be stored under two keys.");
    }
}

void Box::put(const Key& key, Value value) {
    requireStorable(key, value);
    encodeFrame(key, &value);  // throws before anything changes
    putEncoded(key, std::move(value));
}

void Box::put(EncodedFrame frame, Value value) {
    requireStorable(frame.key, value);
    if (frame.registry != &registry_ || frame.bytes.size() < kMinFrameLength)
        throw StoreError("Box \"" + name_ + "\": the frame was not encoded for this store.");
    // Swapping takes over the bytes without a copy. The value is not compared with them, so the
    // caller must pass the value that was encoded.
    frame_.swap(frame.bytes);
    putEncoded(frame.key, std::move(value));
}

void Box::putEncoded(const Key& key, Value&& value) {
    // If append() throws, index, cache and events are untouched. notify() copies the value before
    // applyStore() moves it; delivery is left to the loop, so listeners find the box already
    // updated.
    const std::uint64_t offset = file_.append(frame_);
    notify(key, &value);
    applyStore(key, std::move(value), offset, frame_);
    afterWrite();
}

std::uint32_t Box::add(Value value) {
    requireOpen();
    // The last automatic key is 4294967295. Without this test, the next one would wrap to 0 and
    // overwrite that entry.
    if (autoKey_ >= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        throw StoreError("Box \"" + name_ + "\" has no automatic keys left.");
    const auto key = static_cast<std::uint32_t>(autoKey_ + 1);
    put(Key(key), std::move(value));
    return key;
}

void Box::remove(const Key& key) {
    requireOpen();
    encodeFrame(key, nullptr);  // a key without encoding fails even when absent
    if (!index_.find(key)) return;
    file_.append(frame_);
    applyDeletion(key);
    notify(key, nullptr);
    afterWrite();
}

std::size_t Box::clear() {
    requireOpen();
    // The file goes first, so a throw leaves the entries in place. The index is emptied only after
    // the loop that walks it, and the next automatic key is then 0.
    file_.clear();
    const std::size_t n = index_.size();
    index_.forEach([&](const IndexEntry& e) {
        forget(e.key, nullptr, false);
        notify(e.key, nullptr);
    });
    index_.clear();
    liveBytes_ = 0;
    autoKey_ = -1;
    superseded_ = 0;
    supersededAtRewrite_ = 0;
    return n;
}

std::vector<EncodedFrame> Box::frames() const {
    requireOpen();
    std::vector<EncodedFrame> out;
    out.reserve(index_.size());
    index_.forEach([&](const IndexEntry& e) {
        EncodedFrame frame{e.key, {}, &registry_};
        if (file_.readFrame(e.offset, e.length, e.checksum, frame.bytes) == BoxFile::FrameRead::whole)
            out.push_back(std::move(frame));
    });
    return out;
}

void Box::putFrame(EncodedFrame frame) {
    requireOpen();
    if (frame.registry != &registry_ || frame.bytes.size() < kMinFrameLength)
        throw StoreError("Box \"" + name_ + "\": the frame was not encoded for this store.");
    // The value is decoded from the frame's own bytes, so that the value cached by put() and the
    // one stored agree.
    BinaryReader in(frameBody(frame.bytes), registry_);
    if (in.readKey() != frame.key)
        throw StoreError("Box \"" + name_ + "\": the frame holds another key than \"" + frame.key.toString() + "\".");
    Value value = in.readValue();
    put(std::move(frame), std::move(value));
}

void Box::flush(FlushCallback done) {
    requireOpen();
    file_.flush(std::move(done));
}

void Box::afterWrite() {
    if (file_.faulted()) {
        file_.retryIfDue();
        return;
    }
    if (superseded_ <= kCompactionMinSuperseded) return;
    // Compaction needs both a minimum count and a minimum ratio: 90 superseded frames over 300
    // entries give 0.3. An empty box has nothing to divide by and goes by the count alone.
    if (!index_.empty() && static_cast<double>(superseded_) / static_cast<double>(index_.size()) <= kCompactionMinRatio)
        return;
    // Even a box of one entry compacts on a worker: its syncs and the rename
    // would otherwise stall the loop every few dozen writes.
    file_.compact();
}

// ---------------------------------------------------------------- listeners

Box::ListenerId Box::listen(Listener listener) {
    listeners_.emplace_back(nextListener_, std::move(listener));
    return nextListener_++;
}

void Box::unlisten(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void Box::later(std::function<void()> task) const {
    // The token is tested when the task runs, not when it is queued, so a task left over from
    // before close() does nothing.
    loop_([alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
        if (alive.lock()) task();
    });
}

void Box::notify(const Key& key, const Value* value) {
    // With no listener the event is dropped, not saved for a later one.
    if (listeners_.empty()) return;
    pendingEvents_.push_back(BoxEvent{key, value ? *value : Value(), value == nullptr});
    if (deliveryScheduled_) return;
    deliveryScheduled_ = true;
    later([this] { deliverEvents(); });
}

void Box::deliverEvents() {
    // Clearing the flag and swapping the queue first sends events raised by a listener into a new
    // delivery, not into the vector being walked.
    deliveryScheduled_ = false;
    std::vector<BoxEvent> events;
    events.swap(pendingEvents_);
    std::weak_ptr<int> alive = alive_;
    for (const auto& event : events) {
        // A listener may add or remove listeners, or close the box.
        auto current = listeners_;
        // The loop uses local copies, because a listener may end the box; the token is tested
        // before each call. Listeners added or removed meanwhile count from the next event.
        for (const auto& [id, listener] : current) {
            if (!alive.lock()) return;
            listener(event);
        }
    }
}

}  // namespace tuvek::store
