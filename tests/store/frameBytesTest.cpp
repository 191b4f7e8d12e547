/*
 * Pins the byte format of box files from both ends. Some tests put values through a box and
 * compare the whole file with frames built by hand, while others drive the value writer and reader
 * directly, without a file. The checksum is compared with a reference that is first held to a
 * known answer. Values whose type or precision could change on the way are read back through a
 * reopened box, so they come from the file's bytes.
 */
#include "storeFixture.h"

#include "store/crc32.h"
#include "store/storeError.h"

#include <cmath>
#include <cstring>

namespace tuvek::testing {
namespace {

using store::Value;

// 0xCBF43926 is the published CRC-32 check value for these nine digits. Without this anchor the
// next test would only show that two implementations agree, even if both were wrong.
TEST(ReferenceCrc, KnownAnswer) {
    const char* s = "123456789";
    EXPECT_EQ(referenceCrc32(reinterpret_cast<const std::uint8_t*>(s), 9), 0xCBF43926u);
}

TEST(StoreCrc, MatchesReferenceAcrossLengthsAndAlignments) {
    Bytes data(1500);
    // A fixed seed gives the same bytes on each run, so a mismatch can be reproduced. The shift
    // takes the middle bits because the low bits of such a generator repeat after short periods.
    std::uint32_t seed = 12345;
    for (auto& b : data) b = std::uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    // Starts at 0, 5, 10 and 15 cover unaligned data. Each length from 0 to 200 is tried, then
    // 237, 274 and so on, so short tails are covered without running all 1500 lengths.
    for (std::size_t offset = 0; offset < 16; offset += 5)
        for (std::size_t n = 0; n + offset <= data.size(); n += (n < 200 ? 1 : 37)) {
            SCOPED_TRACE(::testing::Message() << "offset " << offset << " length " << n);
            ASSERT_EQ(store::crc32(data.data() + offset, n), referenceCrc32(data.data() + offset, n));
        }
}

TEST_F(StoreTest, NewBoxFileIsEmpty) {
    store->openBox("Fresh");
    // The box was opened as "Fresh" but its file has the lower-case name. Opening writes no
    // header, so the first frame starts at byte 0.
    EXPECT_TRUE(file("fresh").empty());
}

TEST_F(StoreTest, GoldenFramesOfNullDeletionAndCounter) {
    auto& box = store->openBox("golden");
    box.put(0, Value());
    const Bytes nullFrame = handFrame(intKey(0), {0});
    // An integer key takes 5 bytes (marker 0 and four bytes) and the frame adds 8 around key and
    // value, so null with its single type byte makes 5 + 1 + 8 = 14.
    ASSERT_EQ(nullFrame.size(), 14u);
    EXPECT_EQ(file("golden"), nullFrame);

    box.remove(0);
    Bytes expected = nullFrame;
    // A deletion has no value bytes at all, one byte less than a stored null. That missing type
    // byte is what tells the two apart.
    const Bytes deletion = handFrame(intKey(0), {});
    ASSERT_EQ(deletion.size(), 13u);
    // Removing appends to the file: the old frame stays in place before the deletion, so the order
    // of frames decides what a key holds.
    expected.insert(expected.end(), deletion.begin(), deletion.end());
    EXPECT_EQ(file("golden"), expected);

    auto& counter = store->openBox("invoiceNo");
    counter.put("count", Value(5));
    Bytes five{1, 0, 0, 0, 0, 0, 0, 0x14, 0x40};  // type 1, then 5.0 as a little-endian double
    const Bytes countFrame = handFrame(textKey("count"), five);
    // The text key is marker, length and five letters, 7 bytes; with 9 for the value and 8 for the
    // frame that makes 24.
    ASSERT_EQ(countFrame.size(), 24u);
    EXPECT_EQ(file("invoiceno"), countFrame);
}

TEST_F(StoreTest, EmptyTextKeyIsMarkerAndZeroLength) {
    auto& box = store->openBox("k");
    box.put("", Value(true));
    EXPECT_EQ(file("k"), handFrame({1, 0}, {3, 1}));
}

// Every value kind written, then read back after a reopen.
TEST_F(StoreTest, EveryValueKindRoundTrips) {
    using namespace store;
    const std::vector<std::pair<std::string, Value>> cases = {
        {"null", Value()},
        {"int", Value(std::int64_t{-42})},
        {"double", Value(12.0)},
        {"nan", Value(std::nan(""))},
        {"bool", Value(false)},
        {"text", Value(std::string("Grüße \xF0\x9F\x98\x80"))},
        {"bytes", Value(ByteList{0, 255, 7})},
        {"ints", Value(IntList{1, -2, 3})},
        {"doubles", Value(DoubleList{0.5, -1.25})},
        {"bools", Value(BoolList{true, false, true})},
        {"texts", Value(TextList{"a", "", "ç"})},
        {"list", Value(ValueList{Value(1), Value(), Value("x"), Value(ValueList{Value(2.5)})})},
        {"map", Value(ValueMap{{Value("k"), Value(1)}, {Value(2), Value(ValueList{})}})},
        {"refs", Value(RefList{"invoice", {Key(3), Key("INV-1")}})},
        {"big", Value(BigInt{"-123456789012345678901234567890"})},
        {"utc", Value(DateTime{1'700'000'000'123'000, true})},
        {"local", Value(DateTime{-86'400'000'000, false})},
    };
    auto& box = store->openBox("kinds");
    for (const auto& [k, v] : cases) box.put(k, v);
    auto& again = reopen("kinds");
    for (const auto& [k, v] : cases) {
        SCOPED_TRACE(k);
        const Value* got = again.get(k);
        ASSERT_NE(got, nullptr);
        // NaN is unequal to itself, so the plain comparison below would fail even on a correct
        // read.
        if (k == "nan") {
            EXPECT_TRUE(std::isnan(*got->getIf<double>()));
        } else {
            EXPECT_EQ(*got, v);
        }
    }
}

// The value part of a frame, for checking type bytes and bodies.
Bytes valueBytes(const store::TypeRegistry& reg, const Value& v) {
    Bytes out;
    store::BinaryWriter w(out, reg);
    w.writeValue(v);
    return out;
}

TEST_F(StoreTest, TypeByteChoiceAndBodies) {
    using namespace store;
    const auto& reg = store->registry();
    EXPECT_EQ(valueBytes(reg, Value(3)), (Bytes{1, 0, 0, 0, 0, 0, 0, 8, 0x40}));
    EXPECT_EQ(valueBytes(reg, Value(3.0))[0], 2);  // a whole double stays a double
    EXPECT_EQ(valueBytes(reg, Value(DoubleList{1.0, 2.0}))[0], 7);
    // The C++ type picks the type byte, not the contents: this list holds doubles and a null and
    // is written as a general list (10), where a DoubleList gets 7.
    EXPECT_EQ(valueBytes(reg, Value(ValueList{Value(1.0), Value(), Value(2.0)}))[0], 10);
    // Dates count microseconds in memory and milliseconds on disk: 1000 becomes the double 1.0,
    // followed by a byte for the UTC flag.
    EXPECT_EQ(valueBytes(reg, Value(DateTime{1000, true})), (Bytes{18, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1}));
    EXPECT_EQ(valueBytes(reg, Value(note("a", 1)))[0], 33);  // type number 1 + 32
}

// Each kind's exact bytes. Reading them gives the value back; checking them
// gives its type byte, a bool's truth and a list's element types; both take
// every byte.
TEST_F(StoreTest, EveryKindsBytesReadAndCheck) {
    using namespace store;
    using Elements = ValueShape::Elements;
    const auto& reg = store->registry();
    // Rows that stop early rely on the defaults below. As a worked row, the refs bytes are type
    // 12, a four-byte count of 2, the box name behind its one-byte length, then key 7 as marker 0
    // and four bytes, and "x" as marker 1, length 1 and the letter.
    const struct {
        const char* name;
        Value value;
        Bytes bytes;
        bool written = true;  // false: a type byte that is read but never written
        bool truth = false;
        Elements elements = Elements::none;
        std::uint8_t elementType = 0;  // when alike
    } cases[] = {
        {"null", Value(), {0}},
        {"int", Value(-2), {1, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"double", Value(0.5), {2, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
        {"true", Value(true), {3, 1}, true, true},
        {"false", Value(false), {3, 0}},
        {"text", Value("\xC3\xBC"), {4, 2, 0, 0, 0, 0xC3, 0xBC}},
        {"bytes", Value(ByteList{0, 255}), {5, 2, 0, 0, 0, 0, 255}},
        {"ints", Value(IntList{1}), {6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"doubles", Value(DoubleList{0.5}), {7, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
        {"bools", Value(BoolList{true, false}), {8, 2, 0, 0, 0, 1, 0}},
        {"texts", Value(TextList{"a", ""}), {9, 2, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 0}},
        {"empty list", Value(ValueList{}), {10, 0, 0, 0, 0}},
        {"list of one kind", Value(ValueList{Value(true), Value(false)}), {10, 2, 0, 0, 0, 3, 1, 3, 0}, true, false,
         Elements::alike, 3},
        {"list of two kinds", Value(ValueList{Value(true), Value()}), {10, 2, 0, 0, 0, 3, 1, 0}, true, false,
         Elements::mixed},
        {"map", Value(ValueMap{{Value("k"), Value(false)}}), {11, 1, 0, 0, 0, 4, 1, 0, 0, 0, 'k', 3, 0}},
        {"refs", Value(RefList{"b", {Key(7), Key("x")}}), {12, 2, 0, 0, 0, 1, 'b', 0, 7, 0, 0, 0, 1, 1, 'x'}},
        {"date without zone", Value(DateTime{1000, false}), {16, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, false},
        {"big", Value(BigInt{"-12"}), {17, 3, '-', '1', '2'}},
        {"date", Value(DateTime{1000, true}), {18, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A StoreError is recorded under its case's name and the loop goes on, so one bad kind
        // does not hide the rest.
        try {
            if (c.written) EXPECT_EQ(valueBytes(reg, c.value), c.bytes);
            BinaryReader reader(c.bytes, reg);
            EXPECT_EQ(reader.readValue(), c.value);
            // A byte left over here would shift whatever follows when the value sits inside a list
            // or map.
            EXPECT_EQ(reader.remaining(), 0u);
            BinaryReader checker(c.bytes, reg);
            const ValueShape shape = checker.checkValue();
            EXPECT_EQ(checker.remaining(), 0u);
            EXPECT_EQ(shape.type, c.bytes[0]);
            EXPECT_EQ(shape.truth, c.truth);
            EXPECT_EQ(shape.elements, c.elements);
            // The element type means something only when all elements share one, so it is not
            // compared for mixed or empty lists.
            if (c.elements == Elements::alike) EXPECT_EQ(shape.elementType, c.elementType);
        } catch (const StoreError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// A text key takes as little as two bytes (marker and length): a box holding
// references to short keys opens again.
TEST_F(StoreTest, ReferencesToShortTextKeysReadBack) {
    // These keys take 2, 3 and 4 bytes, 9 in all. A check of the count against the bytes left that
    // assumed 5 per key, as for integers, would want 15 and refuse the value.
    const Value refs(store::RefList{"b", {store::Key(""), store::Key("x"), store::Key("yz")}});
    store->openBox("refs").put("r", refs);
    auto& again = reopen("refs");
    ASSERT_NE(again.get("r"), nullptr);
    EXPECT_EQ(*again.get("r"), refs);
}

TEST_F(StoreTest, IntegersAndDatesLoseWhatTheFormatCannotHold) {
    auto& box = store->openBox("precision");
    // Integers are stored as doubles, which hold whole numbers exactly up to 2^53. One more lies
    // halfway between two doubles and rounds to the even one, 2^53.
    const std::int64_t big = (std::int64_t{1} << 53) + 1;
    box.put("big", Value(big));
    box.put("t", Value(store::DateTime{1'234'567, false}));      // 1234.567 ms
    // -1234.567 ms is cut to -1234; rounding down would give -1235 and fail the last check.
    box.put("neg", Value(store::DateTime{-1'234'567, true}));    // truncates toward zero
    auto& again = reopen("precision");
    EXPECT_EQ(*again.get("big")->getIf<std::int64_t>(), std::int64_t{1} << 53);
    EXPECT_EQ(*again.get("t")->getIf<store::DateTime>(), (store::DateTime{1'234'000, false}));
    EXPECT_EQ(*again.get("neg")->getIf<store::DateTime>(), (store::DateTime{-1'234'000, true}));
}

TEST_F(StoreTest, DateWithoutZoneReadsAsLocalTime) {
    Bytes value{16};
    const double ms = 86'400'000.0;
    std::uint64_t bits;
    std::memcpy(&bits, &ms, 8);
    // Type 16 is never written by the store, so its body is built here, low byte first, with no
    // zone byte after it.
    for (int i = 0; i < 8; ++i) value.push_back(std::uint8_t(bits >> (8 * i)));
    fs->setContents(path("legacy"), handFrame(textKey("d"), value));
    auto& box = store->openBox("legacy");
    EXPECT_EQ(*box.get("d")->getIf<store::DateTime>(), (store::DateTime{86'400'000'000, false}));
}

TEST_F(StoreTest, RegisteringTypeNumbers) {
    struct Other : store::Record {};
    struct OtherCodec : NoteCodec {
        explicit OtherCodec(int id) : id_(id) {}
        int typeId() const override { return id_; }
        // A record type of its own means that a refusal below comes from the number and not from
        // Note's type being registered twice.
        std::type_index recordType() const override { return typeid(Other); }
        int id_;
    };
    try {
        // Numbers are stored with 32 added in a single byte: 223 gives 255 and still fits, 224
        // would need 256.
        store->registry().add<OtherCodec>(224);
        FAIL();
    } catch (const store::StoreError& e) {
        EXPECT_STREQ(e.what(), "TypeId 224 not allowed.");
    }
    EXPECT_THROW(store->registry().add<OtherCodec>(-1), store::StoreError);
    EXPECT_THROW(store->registry().add<OtherCodec>(1), store::StoreError);  // taken by Note
    // The same codec was refused three times above, so this also shows that a refused add does not
    // block a later one.
    EXPECT_NO_THROW(store->registry().add<OtherCodec>(223));
}

}  // namespace
}  // namespace tuvek::testing
