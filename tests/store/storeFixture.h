/*
 * Lets store tests run whole open, write and reopen cycles in memory and damage the stored bytes
 * in between. The byte helpers build frames without the store's own writer, so an error in that
 * writer is not repeated in the expected bytes. The fixture holds the file layer, executor and
 * captured callback output outside the store, so they outlast each store a test makes. A test can
 * write through a box, drop the store, edit the bytes, then open again and check entries, console
 * and damage reports.
 */
#pragma once

#include "store/binaryReader.h"
#include "store/binaryWriter.h"
#include "store/store.h"
#include "support/store/manualExecutor.h"
#include "support/store/memoryFileSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tuvek::testing {

using Bytes = std::vector<std::uint8_t>;

// Bitwise reference CRC-32 (reflected, poly 0xEDB88320), independent of zlib.
inline std::uint32_t referenceCrc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // Subtracting the low bit from 0 gives all ones when it is set and 0 when it is not, so
        // the polynomial is applied only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lowest byte first: 1000 becomes E8 03 00 00.
inline void putU32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// A frame built by hand: length, key bytes, value bytes, checksum.
inline Bytes handFrame(const Bytes& keyBytes, const Bytes& valueBytes) {
    Bytes f;
    // The length counts itself and the checksum: key "a" (3 bytes) with a 9-byte integer value
    // gives 4 + 3 + 9 + 4 = 20.
    putU32(f, std::uint32_t(4 + keyBytes.size() + valueBytes.size() + 4));
    f.insert(f.end(), keyBytes.begin(), keyBytes.end());
    f.insert(f.end(), valueBytes.begin(), valueBytes.end());
    // Computed before its own four bytes are appended, so it covers length, key and value.
    putU32(f, referenceCrc32(f.data(), f.size()));
    return f;
}

// Marker 1, a one-byte length, then the text, so s may hold at most 255 bytes.
inline Bytes textKey(const std::string& s) {
    Bytes b;
    b.reserve(2 + s.size());
    b.push_back(1);
    b.push_back(std::uint8_t(s.size()));
    for (char c : s) b.push_back(std::uint8_t(c));
    return b;
}

// Marker 0, then the key as four bytes, lowest first.
inline Bytes intKey(std::uint32_t k) {
    Bytes b{0};
    putU32(b, k);
    return b;
}

// A small record class with a bound codec, to exercise records in boxes.
struct Note : store::Record {
    std::string text;
    std::int64_t count = 0;
};

struct NoteCodec : store::RecordCodec {
    int typeId() const override { return 1; }
    std::type_index recordType() const override { return typeid(Note); }
    void write(store::BinaryWriter& out, const store::Record& r) const override {
        const auto& n = static_cast<const Note&>(r);
        out.writeByte(2);
        out.writeByte(0);
        out.writeValue(store::Value(n.text));
        out.writeByte(1);
        out.writeValue(store::Value(n.count));
    }
    std::shared_ptr<store::Record> read(store::BinaryReader& in) const override {
        auto n = std::make_shared<Note>();
        const int fields = in.readByte();
        for (int i = 0; i < fields; ++i) {
            const int index = in.readByte();
            // Read before the index is looked at, so a field with an unknown index is still
            // consumed and the next one starts at the right byte.
            store::Value v = in.readValue();
            if (index == 0) n->text = *v.getIf<std::string>();
            if (index == 1) n->count = *v.getIf<std::int64_t>();
        }
        return n;
    }
};

inline std::shared_ptr<Note> note(std::string text, std::int64_t count = 0) {
    auto n = std::make_shared<Note>();
    n->text = std::move(text);
    n->count = count;
    return n;
}

// A store over an in-memory file layer, with its console captured.
class StoreTest : public ::testing::Test {
protected:
    static constexpr const char* kFolder = "/data/boxes";

    std::unique_ptr<store::Store> makeStore() {
        store::StoreOptions options;
        options.fileSystem = fs;
        options.console = [this](std::string_view line) { console.emplace_back(line); };
        options.damaged = [this](const store::DamageReport& r) { damage.push_back(r); };
        options.diskFault = [this](const store::DiskFault& f) { faults.push_back(f); };
        options.retry.first = options.retry.last = firstRetry;
        // Looks up the member at each call, so moving it reaches a store already made, while
        // firstRetry is copied into the options once.
        options.retry.now = [this] { return now; };
        auto s = std::make_unique<store::Store>(kFolder, loop.executor(), options);
        s->registry().add<NoteCodec>();
        return s;
    }

    // A store exists before the test body runs, so a body that changes firstRetry must make it
    // anew.
    void SetUp() override { store = makeStore(); }

    // Closes and opens the store again, as a restart of the app would.
    store::Box& reopen(const std::string& box) {
        // The old store must be gone before the next one opens the same files. Box references
        // taken from it dangle afterwards.
        store.reset();
        store = makeStore();
        return store->openBox(box);
    }

    std::string path(const std::string& lowerName, const char* ext = ".hive") {
        return std::string(kFolder) + "/" + lowerName + ext;
    }
    // The live bytes, not a copy: an edit changes what the next open reads.
    Bytes& file(const std::string& lowerName) { return fs->contents(path(lowerName)); }

    std::shared_ptr<MemoryFileSystem> fs = std::make_shared<MemoryFileSystem>();
    ManualExecutor loop;
    std::vector<std::string> console;
    std::vector<store::DamageReport> damage;
    std::vector<store::DiskFault> faults;
    // A faulted box tries again only after this (set before makeStore()), on
    // the clock the test moves.
    std::chrono::milliseconds firstRetry = std::chrono::hours(1);
    std::chrono::steady_clock::time_point now{};
    // Declared last so that it is destroyed first, while the executor and the vectors its
    // callbacks append to still exist.
    std::unique_ptr<store::Store> store;
};

}  // namespace tuvek::testing
