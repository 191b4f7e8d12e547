#pragma once

#include "models/recordCodecs.h"
#include "platform/protector.h"
#include "store/store.h"
#include "support/store/manualExecutor.h"
#include "support/store/memoryFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tuvek::testing {

using Bytes = std::vector<std::uint8_t>;

// A deterministic stand-in for the real protector, so encodings can be compared
// byte for byte: "FP" followed by the text reversed.
class FakeProtector final : public platform::Protector {
public:
    std::vector<std::uint8_t> protect(std::string_view plain) const override {
        Bytes out(plain.size() + 2);
        out[0] = 'F';
        out[1] = 'P';
        std::copy(plain.rbegin(), plain.rend(), out.begin() + 2);
        return out;
    }
    std::optional<std::string> unprotect(std::span<const std::uint8_t> blob) const override {
        if (blob.size() < 2 || blob[0] != 'F' || blob[1] != 'P') return std::nullopt;
        return std::string(blob.rbegin(), blob.rend() - 2);
    }
};

inline ProtectorPtr fakeProtector() { return std::make_shared<FakeProtector>(); }

inline std::shared_ptr<const platform::Protector> keyProtector(std::uint8_t fill) {
    std::array<std::uint8_t, platform::AesGcmProtector::kKeyBytes> key{};
    key.fill(fill);
    return std::make_shared<platform::AesGcmProtector>(key);
}

// A registry with every codec of the app.
struct Codecs {
    explicit Codecs(ProtectorPtr protector = fakeProtector()) { registerRecordCodecs(registry, protector); }
    store::TypeRegistry registry;

    // The complete value (type byte and body) of a record.
    Bytes encode(const store::Value& v) const {
        Bytes out;
        store::BinaryWriter w(out, registry);
        w.writeValue(v);
        return out;
    }
    store::Value decode(const Bytes& bytes) const {
        store::BinaryReader r(bytes, registry);
        store::Value v = r.readValue();
        EXPECT_EQ(r.remaining(), 0u);
        return v;
    }
};

// A record body written by hand: the given count, then the (index, value) pairs.
inline Bytes handRecord(const store::TypeRegistry& registry, int typeId, std::uint8_t count,
                        const std::vector<std::pair<std::uint8_t, store::Value>>& fields) {
    Bytes out;
    store::BinaryWriter w(out, registry);
    w.writeByte(static_cast<std::uint8_t>(typeId + 32));
    w.writeByte(count);
    for (const auto& [index, value] : fields) {
        w.writeByte(index);
        w.writeValue(value);
    }
    return out;
}

inline bool contains(const Bytes& haystack, std::string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// A store of the app's boxes over an in-memory file layer.
class ModelStoreTest : public ::testing::Test {
protected:
    static constexpr const char* kFolder = "/data/app";

    std::unique_ptr<store::Store> makeStore(ProtectorPtr protector) {
        store::StoreOptions options;
        options.fileSystem = fs;
        options.console = [](std::string_view) {};
        options.retry.now = retryNow;
        auto s = std::make_unique<store::Store>(kFolder, loop.executor(), options);
        registerRecordCodecs(s->registry(), protector);
        return s;
    }

    void reopen(ProtectorPtr protector) {
        store.reset();
        store = makeStore(std::move(protector));
    }

    Bytes& file(const std::string& lowerName) { return fs->contents(std::string(kFolder) + "/" + lowerName + ".hive"); }

    std::shared_ptr<MemoryFileSystem> fs = std::make_shared<MemoryFileSystem>();
    ManualExecutor loop;
    ProtectorPtr protector = fakeProtector();
    // What a faulted box measures its back-off on (the steady clock when
    // empty); a store made after it is set uses it.
    std::function<std::chrono::steady_clock::time_point()> retryNow;
    std::unique_ptr<store::Store> store = makeStore(protector);
};

}  // namespace tuvek::testing
