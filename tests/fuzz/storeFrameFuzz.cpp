// libFuzzer target: a box file of arbitrary bytes is opened, recovered, written
// to and opened again. Whatever the bytes, the open either fails and leaves the
// file as it was, or succeeds and leaves a file that opens cleanly next time.
// The same bytes read as one value: checking it (what an open does) and
// reading it (what a read does) accept and refuse alike.
//
// With TUVEK_FUZZ_SEEDS=<folder> set, a few valid and damaged boxes are written
// there first, to be passed as the corpus.

#include "store/binaryReader.h"
#include "store/binaryWriter.h"
#include "store/store.h"
#include "store/storeError.h"
#include "support/store/manualExecutor.h"
#include "support/store/memoryFileSystem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using namespace tuvek;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kFolder = "/fuzz";
constexpr const char* kBoxPath = "/fuzz/box.hive";

struct Pair : store::Record {
    store::Value first;
    store::Value second;
};

// A record of two fields in the codecs' common layout: count, then index and value.
struct PairCodec : store::RecordCodec {
    int typeId() const override { return 1; }
    std::type_index recordType() const override { return typeid(Pair); }
    void write(store::BinaryWriter& out, const store::Record& r) const override {
        const auto& p = static_cast<const Pair&>(r);
        out.writeByte(2);
        out.writeByte(0);
        out.writeValue(p.first);
        out.writeByte(1);
        out.writeValue(p.second);
    }
    std::shared_ptr<store::Record> read(store::BinaryReader& in) const override {
        auto p = std::make_shared<Pair>();
        const int fields = in.readByte();
        for (int i = 0; i < fields; ++i) {
            const int index = in.readByte();
            store::Value v = in.readValue();
            if (index == 0) p->first = std::move(v);
            if (index == 1) p->second = std::move(v);
        }
        return p;
    }
};

struct Session {
    std::shared_ptr<testing::MemoryFileSystem> fs;
    testing::ManualExecutor loop;
    std::vector<std::string> console;
    std::vector<store::DamageReport> damage;
    std::unique_ptr<store::Store> store;

    explicit Session(std::shared_ptr<testing::MemoryFileSystem> files) : fs(std::move(files)) {
        store::StoreOptions options;
        options.fileSystem = fs;
        options.console = [this](std::string_view line) { console.emplace_back(line); };
        options.damaged = [this](const store::DamageReport& r) { damage.push_back(r); };
        store = std::make_unique<store::Store>(kFolder, loop.executor(), options);
        store->registry().add<PairCodec>();
    }
    ~Session() {
        store.reset();
        loop.runAll();
    }
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void writeSeeds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    auto files = std::make_shared<testing::MemoryFileSystem>();
    {
        Session s(files);
        auto& box = s.store->openBox("box");
        box.put("count", store::Value(std::int64_t{5}));
        box.put(std::uint32_t{7}, store::Value(2.5));
        box.put("text", store::Value(std::string("f\xc3\xbcnf")));
        box.put("list", store::Value(store::ValueList{store::Value(true), store::Value(), store::Value(std::int64_t{3})}));
        auto pair = std::make_shared<Pair>();
        pair->first = store::Value(std::string("a"));
        pair->second = store::Value(store::TextList{"x", "y"});
        box.put("pair", store::Value(store::RecordPtr(pair)));
        box.add(store::Value(std::int64_t{-1}));
        box.remove("count");
    }
    const Bytes good = files->contents(kBoxPath);
    auto save = [&](const char* name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    save("good", good);
    Bytes flipped = good;
    flipped[good.size() / 2] ^= 0x08;
    save("flipped", flipped);
    Bytes torn(good.begin(), good.end() - 3);
    save("torn", torn);
    Bytes lengthHit = good;
    lengthHit[0] ^= 0x40;
    save("length", lengthHit);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("TUVEK_FUZZ_SEEDS")) writeSeeds(dir);
    return 0;
}

// Whether a value read could have come from this type byte: its kind is
// written with it (a date also reads from the zone-less 16), a record's class
// has it as its codec's.
bool readFrom(const store::Value& v, std::uint8_t typeByte, const store::TypeRegistry& registry) {
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, store::RecordPtr>) {
                const store::Record& r = *x;
                const store::RecordCodec* codec = registry.byType(typeid(r));
                return codec && codec->typeId() + 32 == typeByte;
            } else if constexpr (std::is_same_v<T, store::DateTime>) {
                return typeByte == 16 || typeByte == 18;
            } else {
                return store::typeByteOf<T>() == typeByte;
            }
        },
        v.v);
}

// Checking and reading one value agree on whether it is whole and where it
// ends, and what checking reports is what reading built.
void checkAgreesWithRead(const Bytes& input, const store::TypeRegistry& registry) {
    std::string readError, checkError;
    std::size_t readLeft = 0, checkLeft = 0;
    store::Value read;
    store::ValueShape shape;
    try {
        store::BinaryReader r(input, registry);
        read = r.readValue();
        readLeft = r.remaining();
    } catch (const store::StoreError& e) {
        readError = std::string("failed: ") + e.what();
    }
    try {
        store::BinaryReader r(input, registry);
        shape = r.checkValue();
        checkLeft = r.remaining();
    } catch (const store::StoreError& e) {
        checkError = std::string("failed: ") + e.what();
    }
    if (readError != checkError) fail("checking a value and reading it disagree");
    if (readLeft != checkLeft) fail("checking a value and reading it end at different bytes");
    if (!readError.empty()) return;
    if (shape.type != input[0] || !readFrom(read, shape.type, registry)) fail("the checked type is not the kind read");
    if (const bool* b = read.getIf<bool>(); b && *b != shape.truth) fail("the checked truth is not the bool read");
    if (const auto* record = read.getIf<store::RecordPtr>()) {
        const store::Record& r = **record;
        if (shape.flags != registry.byType(typeid(r))->indexFlags(r)) fail("the checked flags are not the record's");
    }
    if (const auto* list = read.getIf<store::ValueList>()) {
        using Elements = store::ValueShape::Elements;
        bool alike = true;
        for (const auto& e : *list) alike = alike && readFrom(e, shape.elementType, registry);
        bool agree = shape.elements == Elements::mixed && list->size() > 1;
        if (list->empty()) agree = shape.elements == Elements::none;
        else if (shape.elements == Elements::alike) agree = alike;
        if (!agree) fail("the checked element types are not the list's");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One store for the whole run: starting its sync threads per input would
    // cost more than the input itself.
    static auto files = std::make_shared<testing::MemoryFileSystem>();
    static Session s(files);
    const Bytes input(data, data + size);
    checkAgreesWithRead(input, s.store->registry());
    files->setContents(kBoxPath, input);
    s.console.clear();
    s.damage.clear();

    std::vector<store::Key> keys;
    try {
        store::Box& box = s.store->openBox("box");
        for (const auto& r : s.damage) {
            if (r.sidePath.empty() || files->contents(r.sidePath).size() != r.bytesCut) fail("side file size");
            files->remove(r.sidePath);
        }
        if (files->contents(kBoxPath).size() > input.size()) fail("recovery grew the file");
        box.put("fuzz-check", store::Value(std::int64_t{1}));
        keys = box.keys();
    } catch (const store::StoreError&) {
        if (s.store->isOpen("box")) fail("a failed open left the box open");
        if (files->contents(kBoxPath) != input) fail("a failed open changed the file");
        return 0;
    }
    try {
        store::Box& box = s.store->box("box");
        for (const auto& k : keys) box.get(k);
    } catch (const store::StoreError&) {
        fail("a value of a box that opened cannot be read");
    }
    s.store->closeBox("box");
    s.loop.runAll();
    s.console.clear();
    s.damage.clear();
    store::Box& again = s.store->openBox("box");  // throws (and so fails) when recovery left a bad file
    if (!s.console.empty() || !s.damage.empty()) fail("the recovered file needed recovery again");
    if (again.keys() != keys) fail("keys changed across a reopen");
    s.store->closeBox("box");
    s.loop.runAll();
    return 0;
}
