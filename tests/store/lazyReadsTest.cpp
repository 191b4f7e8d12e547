// A box larger than its cache: frames are checked when it opens and built
// when they are read; what callers rely on of a returned value still holds.

#include "storeFixture.h"

#include "store/storeError.h"

#include <map>

namespace tuvek::testing {
namespace {

using store::Key;
using store::Value;

// The note codec, counting how often it builds a record and how often it only
// checks one; a note with a count above 0 has index flag 1.
struct CountingNoteCodec : NoteCodec {
    mutable int reads = 0;
    mutable int checks = 0;
    std::shared_ptr<store::Record> read(store::BinaryReader& in) const override {
        ++reads;
        return NoteCodec::read(in);
    }
    std::uint8_t check(store::BinaryReader& in) const override {
        ++checks;
        std::int64_t count = 0;
        const int fields = in.readByte();
        for (int i = 0; i < fields; ++i) {
            const int index = in.readByte();
            if (index == 1) {
                if (in.readByte() != 1) throw store::StoreError("A note's count is no integer.");
                count = in.readIntBody();
            } else if (in.checkValue().type != 4 && index == 0) {
                throw store::StoreError("A note's text is no text.");
            }
        }
        return count > 0 ? 1 : 0;
    }
    std::uint8_t indexFlags(const store::Record& r) const override {
        return static_cast<const Note&>(r).count > 0 ? 1 : 0;
    }
};

class LazyReadsTest : public StoreTest {
protected:
    static constexpr int kNotes = 3000;  // well past what a box keeps built

    std::unique_ptr<store::Store> makeCountingStore() {
        store::StoreOptions options;
        options.fileSystem = fs;
        options.console = [this](std::string_view line) { console.emplace_back(line); };
        auto s = std::make_unique<store::Store>(kFolder, loop.executor(), options);
        auto codec = std::make_unique<CountingNoteCodec>();
        counting = codec.get();
        s->registry().registerCodec(std::move(codec));
        return s;
    }
    // A box of notes "n<i>" under the keys 0..kNotes-1, opened again over the counting codec.
    store::Box& largeBox() {
        auto& box = store->openBox("large");
        for (int i = 0; i < kNotes; ++i) box.put(Key(i), Value(note("n" + std::to_string(i), i % 2)));
        store.reset();
        loop.runAll();
        store = makeCountingStore();
        return store->openBox("large");
    }
    std::string textOf(const Value* v) {
        auto n = v ? v->record<Note>() : nullptr;
        return n ? n->text : "<none>";
    }

    CountingNoteCodec* counting = nullptr;
};

TEST_F(LazyReadsTest, OpeningChecksEveryFrameAndBuildsOnlyWhatIsRead) {
    auto& box = largeBox();
    EXPECT_EQ(box.length(), std::size_t(kNotes));
    EXPECT_EQ(counting->reads + counting->checks, kNotes);  // every frame once
    EXPECT_GT(counting->checks, kNotes / 2);                // most only checked
    const int builtAtOpen = counting->reads;

    for (int i = kNotes - 10; i < kNotes; ++i) EXPECT_EQ(textOf(box.get(i)), "n" + std::to_string(i));
    EXPECT_EQ(counting->reads, builtAtOpen + 10);
    for (int i = kNotes - 10; i < kNotes; ++i) box.get(i);  // at hand now
    EXPECT_EQ(counting->reads, builtAtOpen + 10);

    // What the index knows without reading: the codec's flags, checked at open.
    int flagged = 0;
    box.forEachKey([&](const Key& key, store::Box::EntryInfo info) {
        EXPECT_EQ(info.recordType, 1);
        EXPECT_EQ(info.flags, key.asInt() % 2) << key.toString();
        flagged += info.flags;
    });
    EXPECT_EQ(flagged, kNotes / 2);
    EXPECT_EQ(counting->reads, builtAtOpen + 10);
    box.put(Key(0), Value(note("n0", 5)));  // flags of a record written
    box.forEachKey([&](const Key& key, store::Box::EntryInfo info) {
        if (key == Key(0)) EXPECT_EQ(info.flags, 1);
    });
}

TEST_F(LazyReadsTest, ARecordSomeoneHoldsIsTheOneEveryReadReturns) {
    auto& box = largeBox();
    auto held = box.getRecord<Note>(kNotes - 1);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->box(), &box);  // bound, as a record read from a fully built box
    EXPECT_EQ(*held->key(), Key(kNotes - 1));
    held->text = "changed, not stored";

    // Every other entry read, and the cache trimmed between turns.
    for (int i = 0; i < kNotes - 1; ++i) box.get(i);
    loop.runAll();
    EXPECT_EQ(box.getRecord<Note>(kNotes - 1), held);
    EXPECT_EQ(textOf(box.get(kNotes - 1)), "changed, not stored");
    std::shared_ptr<Note> visited;
    box.forEach([&](const Key& k, const Value& v) {
        if (k == Key(kNotes - 1)) visited = v.record<Note>();
    });
    EXPECT_EQ(visited, held);
    held->save();  // still bound to its entry

    // A record kept from a walk is the one later reads return.
    std::shared_ptr<Note> kept;
    for (int i = 0; i < kNotes - 1; ++i) box.get(i);
    loop.runAll();
    box.forEach([&](const Key& k, const Value& v) {
        if (k == Key(7)) kept = v.record<Note>();
    });
    for (int i = 0; i < kNotes; ++i) box.get(i);
    loop.runAll();
    EXPECT_EQ(box.getRecord<Note>(7), kept);

    // Replaced or removed, a held record leaves its entry even when no longer at hand.
    box.put(Key(7), Value(note("new seven")));
    EXPECT_FALSE(kept->isInBox());
    EXPECT_EQ(textOf(box.get(7)), "new seven");
    for (int i = 0; i < kNotes - 1; ++i) box.get(i);
    loop.runAll();
    box.remove(kNotes - 1);
    EXPECT_FALSE(held->isInBox());
    EXPECT_THROW(held->save(), store::StoreError);

    // What was stored reads back after a reopen.
    auto& again = reopen("large");
    EXPECT_EQ(again.length(), std::size_t(kNotes - 1));
    EXPECT_EQ(textOf(again.get(7)), "new seven");
    EXPECT_EQ(textOf(again.get(8)), "n8");
}

TEST_F(LazyReadsTest, AValueReadStaysValidForTheRestOfTheTurn) {
    auto& box = largeBox();
    const Value* first = box.get(0);
    const Value& last = box.valueAt(kNotes - 1);
    for (int i = 1; i < kNotes - 1; ++i) box.get(i);  // far more than the cache keeps
    EXPECT_EQ(textOf(first), "n0");
    EXPECT_EQ(textOf(&last), "n" + std::to_string(kNotes - 1));
    box.put(Key(0), Value(note("replaced")));
    EXPECT_EQ(textOf(first), "replaced");  // a replaced entry's pointer shows its new value
}

TEST_F(LazyReadsTest, PositionsFollowTheKeyOrder) {
    auto& box = largeBox();
    box.put("text", Value(note("t")));
    box.remove(5);
    box.put(Key(kNotes + 10), Value(note("late")));
    const auto keys = box.keys();
    ASSERT_EQ(keys.size(), box.length());
    for (std::size_t i = 0; i < keys.size(); i += 199) {
        EXPECT_EQ(box.keyAt(i), keys[i]);
        EXPECT_EQ(box.positionOf(keys[i]), i);
    }
    EXPECT_EQ(box.keyAt(keys.size() - 1), Key("text"));
    EXPECT_EQ(textOf(&box.valueAt(keys.size() - 2)), "late");
    EXPECT_EQ(textOf(&box.valueAt(5)), "n6");
    EXPECT_EQ(box.positionOf(5), store::Box::npos);
    EXPECT_EQ(textOf(box.first()), "n0");
    EXPECT_EQ(box.recordAt<Note>(0)->text, "n0");
}

TEST_F(LazyReadsTest, AFrameChangedInItsFileFailsItsReadNotTheBox) {
    auto& box = largeBox();
    Bytes& bytes = file("large");
    bytes[bytes.size() - 6] ^= 0x20;  // inside the last frame's value
    try {
        box.get(kNotes - 1);
        ADD_FAILURE() << "the read succeeded";
    } catch (const store::StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("changed in its file"), std::string::npos) << e.what();
    }
    EXPECT_EQ(textOf(box.get(kNotes - 2)), "n" + std::to_string(kNotes - 2));
    EXPECT_TRUE(box.containsKey(kNotes - 1));
}

TEST_F(LazyReadsTest, AnUndecodableFrameBeyondWhatIsBuiltStillFailsTheOpen) {
    for (const auto& [name, value, message] :
         std::vector<std::tuple<const char*, Bytes, const char*>>{
             {"unregistered record", Bytes{34, 0}, "Cannot read, unknown typeId: 34. Did you forget to register an adapter?"},
             {"text running past the frame", Bytes{4, 9, 0, 0, 0, 'a'}, "Not enough bytes available."},
             {"a note whose text is a number", Bytes{33, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
              "A note's text is no text."}}) {
        SCOPED_TRACE(name);
        store.reset();
        fs->setContents(path("large"), {});
        store = makeStore();
        auto& box = store->openBox("large");
        for (int i = 0; i < kNotes; ++i) box.put(Key(i), Value(note("n" + std::to_string(i))));
        store.reset();
        loop.runAll();
        Bytes& bytes = file("large");
        const Bytes bad = handFrame(intKey(kNotes), value);
        bytes.insert(bytes.end(), bad.begin(), bad.end());
        const Bytes before = bytes;
        store = makeCountingStore();
        try {
            store->openBox("large");
            ADD_FAILURE() << "open succeeded";
        } catch (const store::StoreError& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_FALSE(store->isOpen("large"));
        EXPECT_EQ(file("large"), before);
    }
}

}  // namespace
}  // namespace tuvek::testing
