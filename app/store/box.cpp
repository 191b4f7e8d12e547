#include "store/box.h"

#include "store/binaryReader.h"
#include "store/binaryWriter.h"
#include "store/crc32.h"
#include "store/frameCopy.h"
#include "store/frameFormat.h"
#include "store/frameScanner.h"
#include "store/store.h"
#include "store/storeError.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <limits>
#include <optional>

namespace tuvek::store {

using namespace format;

namespace {

// Built values kept at hand per box; a box that fits is built whole when it opens.
constexpr std::size_t kCacheEntries = 1024;
constexpr std::uint64_t kCacheBytes = std::uint64_t{4} << 20;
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

std::span<const std::uint8_t> bodyOf(std::span<const std::uint8_t> frame) {
    return frame.subspan(kLengthBytes, frame.size() - kLengthBytes - kChecksumBytes);
}

}  // namespace

Box::Box(Store& store, std::string name, std::string path)
    : store_(store), name_(std::move(name)), path_(std::move(path)) {
    frame_.reserve(kInitialEncodeBuffer);
}

Box::~Box() { stopCompaction(); }

void Box::requireOpen() const {
    if (!file_) throw StoreError("Box \"" + name_ + "\" is closed.");
}

std::size_t Box::KeyHash::operator()(const Key& key) const {
    return key.isInt() ? std::hash<std::uint32_t>{}(key.asInt()) : std::hash<std::string>{}(key.asText()) + 1;
}

// ---------------------------------------------------------------- opening

// Applies what the scanner finds: good frames to the index (checked, not
// built), and the damage for load() to decide on.
class Box::Loader final : public FrameReporter {
public:
    explicit Loader(Box& box) : box_(box) {}

    void goodFrame(std::uint64_t offset, std::span<const std::uint8_t> frame) override {
        const auto length = static_cast<std::uint32_t>(frame.size());
        // A frame with a good checksum that cannot be decoded fails the open
        // and leaves the file alone: cutting it would lose good data.
        BinaryReader in(bodyOf(frame), box_.store_.registry());
        Key key = in.readKey();
        if (in.remaining() == 0) {
            box_.applyDeletion(key);
        } else {
            const ValueShape shape = in.checkValue();
            IndexEntry& e = box_.placeFrame(key, offset, length, nullptr);
            e.recordType = shape.type >= kFirstRecord ? static_cast<std::int16_t>(shape.type - kFirstRecord) : -1;
            e.flags = shape.flags;
        }
        goodEnd = offset + length;
        if (!cuts.empty()) ++keptAfter;
    }
    void damagedStretch(std::uint64_t from, std::uint64_t to) override { cuts.emplace_back(from, to); }
    void tornTail(std::uint64_t from, std::uint64_t to) override { tail = {from, to}; }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> cuts;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> tail;
    std::uint64_t goodEnd = 0;  // end of the last good frame
    std::size_t keptAfter = 0;

private:
    Box& box_;
};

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
        unsyncedKept_ = false;  // until the end is known: what the file holds was written before
        Loader loader(*this);
        // After damage, a frame is believed only when its key and value decode.
        FrameScanner scanner(*file_, [&registry = store_.registry()](std::span<const std::uint8_t> body) {
            try {
                BinaryReader in(body, registry);
                in.checkKey();
                if (in.remaining() != 0) in.checkValue();
                return true;
            } catch (...) {
                return false;
            }
        });
        scanner.scan(loader);

        std::uint64_t end = loader.tail ? loader.tail->first : size;
        if (loader.tail || !loader.cuts.empty()) store_.print("Recovering corrupted box.");
        if (!loader.cuts.empty()) {
            // The damaged stretches go to a side file first; only then does the
            // box file lose them, rewritten from its good frames.
            auto cuts = loader.cuts;
            if (loader.tail) cuts.push_back(*loader.tail);
            DamageReport report{.box = name_, .cuts = cuts};
            for (const auto& [from, to] : cuts) report.bytesCut += to - from;
            report.framesKeptAfter = loader.keptAfter;
            try {
                report.sidePath = saveCutBytes(cuts);
            } catch (const std::exception& e) {
                report.sideError = e.what();
            }
            writePos_ = loader.goodEnd;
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
            // A torn tail is cut even when the damage before it stays.
            if (report.sidePath.empty() && loader.goodEnd < size) file_->truncate(loader.goodEnd);
            if (store_.options_.damaged) store_.options_.damaged(report);
            end = writePos_;
        } else if (loader.tail) {
            file_->truncate(end);
        }
        writePos_ = end;
        resetUnsynced(end);
        // A box that fits the cache is built whole at open: its reads never
        // touch the file.
        if (index_.size() <= kCacheEntries && liveBytes_ <= kCacheBytes)
            index_.forEach([&](const IndexEntry& e) { cache(e.key, builtValue(e), e.length); });
    } catch (...) {
        dropEntries();
        file_.reset();
        lock_.reset();
        throw;
    }
}

void Box::dropEntries() {
    for (auto& [k, c] : cache_) unbind(c.value, nullptr);
    for (auto& [k, h] : held_)
        if (auto r = h.lock()) unbind(Value(r), nullptr);
    cache_.clear();
    cacheBytes_ = 0;
    held_.clear();
    index_.clear();
    liveBytes_ = 0;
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
    stopCompaction();
    // Whoever waits for durability gets it before the file goes.
    if (!waiters_.empty()) {
        std::exception_ptr error;
        try {
            file_->sync();
            if (shadow_) shadow_->sync();
        } catch (...) {
            error = std::current_exception();
        }
        completeWaiters(std::numeric_limits<std::uint64_t>::max(), error);
    }
    dropEntries();
    compaction_.reset();
    shadow_.reset();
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
    if (auto h = held_.find(entry.key); h != held_.end()) {
        if (auto r = h->second.lock()) return Value(std::move(r));
        held_.erase(h);
    }
    requireOpen();
    readBuffer_.resize(entry.length);
    if (file_->readAt(entry.offset, readBuffer_) != entry.length || entry.length < kMinFrameLength)
        throw StoreError("Box \"" + name_ + "\": the frame of \"" + entry.key.toString() + "\" is missing from its file.");
    const std::uint8_t* frame = readBuffer_.data();
    if (crc32(frame, entry.length - kChecksumBytes) != readU32(frame + entry.length - kChecksumBytes))
        throw StoreError("Box \"" + name_ + "\": the frame of \"" + entry.key.toString() +
                         "\" changed in its file since the box was opened.");
    BinaryReader in(bodyOf(readBuffer_), store_.registry());
    in.checkKey();
    Value value = in.readValue();
    bind(value, entry.key);
    return value;
}

const Value& Box::cache(const Key& key, Value value, std::uint32_t bytes) const {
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
    std::vector<std::pair<std::uint64_t, const Key*>> byUse;
    byUse.reserve(cache_.size());
    for (const auto& [k, c] : cache_) byUse.emplace_back(c.used, &k);
    std::sort(byUse.begin(), byUse.end());
    // Down to three quarters, so a busy box does not trim on every turn.
    const std::size_t keepEntries = kCacheEntries / 4 * 3;
    const std::uint64_t keepBytes = kCacheBytes / 4 * 3;
    for (const auto& [used, key] : byUse) {
        if (cache_.size() <= keepEntries && cacheBytes_ <= keepBytes) break;
        const auto it = cache_.find(*key);
        // A record someone still holds stays the entry's value for every later read.
        if (const auto* r = it->second.value.getIf<RecordPtr>(); r && r->use_count() > 1) held_[it->first] = *r;
        cacheBytes_ -= it->second.bytes;
        cache_.erase(it);
    }
    if (held_.size() >= heldSweepAt_) {
        std::erase_if(held_, [](const auto& h) { return h.second.expired(); });
        heldSweepAt_ = std::max<std::size_t>(64, held_.size() * 2);
    }
}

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
    const RecordCodec* codec = store_.registry().byType(typeid(*r));
    if (!codec) return {};
    return {codec->typeId(), codec->indexFlags(*r)};
}

// ---------------------------------------------------------------- writes

namespace {

void encodeFrameInto(std::vector<std::uint8_t>& frame, const TypeRegistry& registry, const Key& key, const Value* value) {
    frame.clear();
    BinaryWriter out(frame, registry);
    out.writeUint32(0);  // length, patched below
    out.writeKey(key);
    if (value) out.writeValue(*value);
    if (frame.size() + kChecksumBytes > std::numeric_limits<std::uint32_t>::max())
        throw StoreError("Value is too large to store.");
    const auto length = static_cast<std::uint32_t>(frame.size() + kChecksumBytes);
    writeU32(frame.data(), length);
    out.writeUint32(crc32(frame.data(), frame.size()));
}

}  // namespace

EncodedFrame encodeFrame(const TypeRegistry& registry, const Key& key, const Value& value) {
    EncodedFrame frame{key, {}, &registry};
    encodeFrameInto(frame.bytes, registry, key, &value);
    return frame;
}

const std::vector<std::uint8_t>& Box::encodeFrame(const Key& key, const Value* value) {
    encodeFrameInto(frame_, store_.registry(), key, value);
    return frame_;
}

// Appends the encoded frame at the end of the last good frame (and of the
// compaction file while a compaction takes every frame too).
std::uint64_t Box::appendFrame() {
    const std::uint64_t offset = writePos_;
    const auto dropPartial = [](File& file, std::uint64_t at) {
        // If this fails too, the next frame overwrites what is left and the
        // next open cuts whatever follows the last good frame.
        try {
            file.truncate(at);
        } catch (...) {
        }
    };
    try {
        file_->writeAt(offset, frame_);
    } catch (...) {
        dropPartial(*file_, offset);
        throw;
    }
    if (shadow_) {
        // Both files hold the same frames, or the frame counts as not written.
        try {
            shadow_->writeAt(shadowPos_, frame_);
        } catch (...) {
            dropPartial(*shadow_, shadowPos_);
            dropPartial(*file_, offset);
            throw;
        }
        shadowPos_ += frame_.size();
    }
    writePos_ = offset + frame_.size();
    ++appendSeq_;
    keepUnsynced();
    return offset;
}

IndexEntry& Box::placeFrame(const Key& key, std::uint64_t offset, std::uint32_t length, const Value* replacement) {
    auto [entry, inserted] = index_.insert(key);
    if (!inserted) {
        ++superseded_;
        liveBytes_ -= entry->length;
        forget(key, replacement, replacement != nullptr);
    }
    entry->offset = offset;
    entry->length = length;
    entry->recordType = -1;
    entry->flags = 0;
    liveBytes_ += length;
    if (key.isInt() && static_cast<std::int64_t>(key.asInt()) > autoKey_) autoKey_ = key.asInt();
    return *entry;
}

void Box::applyStore(const Key& key, Value&& value, std::uint64_t offset, std::uint32_t length) {
    IndexEntry& entry = placeFrame(key, offset, length, &value);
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
    const RecordCodec* codec = store_.registry().byType(typeid(*r));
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
    if (frame.registry != &store_.registry() || frame.bytes.size() < kMinFrameLength)
        throw StoreError("Box \"" + name_ + "\": the frame was not encoded for this store.");
    frame_.swap(frame.bytes);
    putEncoded(frame.key, std::move(value));
}

void Box::putEncoded(const Key& key, Value&& value) {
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
    if (!index_.find(key)) return;
    appendFrame();
    applyDeletion(key);
    notify(key, nullptr);
    afterWrite();
}

std::size_t Box::clear() {
    requireOpen();
    file_->truncate(0);
    compactionSeesClear();
    writePos_ = 0;
    resetUnsynced(0);
    ++appendSeq_;
    const std::size_t n = index_.size();
    index_.forEach([&](const IndexEntry& e) {
        forget(e.key, nullptr, false);
        notify(e.key, nullptr);
    });
    index_.clear();
    liveBytes_ = 0;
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

void Box::later(std::function<void()> task) const {
    store_.executor_([alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
        if (alive.lock()) task();
    });
}

void Box::notify(const Key& key, const Value* value) {
    if (listeners_.empty()) return;
    pendingEvents_.push_back(BoxEvent{key, value ? *value : Value(), value == nullptr});
    if (deliveryScheduled_) return;
    deliveryScheduled_ = true;
    later([this] { deliverEvents(); });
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

}  // namespace tuvek::store
