/*
 * Turns keys and values into the bytes that the store's reader decodes, appended to a buffer the
 * caller owns. writeValue() picks the type byte from the kind a value holds and hands the body to
 * a matching writeBody() overload; general lists and maps come back to writeValue() for their
 * elements, and records go to their registered codec. Checks run along the way, so a throw can
 * leave part of a value in the buffer, which the caller must then discard.
 */
#include "store/binaryWriter.h"

#include "store/frameFormat.h"
#include "store/storeError.h"
#include "store/typeRegistry.h"
#include "store/utf8.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tuvek::store {

using namespace format;

namespace {
// Integers are stored as doubles; one that rounds to 2^63 or beyond could not be
// read back as an integer and would make the whole box unopenable.
constexpr double kTwoTo63 = 9223372036854775808.0;

// Counts take four bytes in the store, so a size above 4294967295 is refused rather than cut to
// its low bits.
std::uint32_t countOf(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) throw StoreError("Value is too large to store.");
    return static_cast<std::uint32_t>(n);
}
}  // namespace

void BinaryWriter::writeUint32(std::uint32_t v) {
    // Shifting puts the low byte first on any host: 258 is written as 2, 1, 0, 0.
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    out_.insert(out_.end(), b, b + 4);
}

void BinaryWriter::writeDouble(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = std::uint8_t(bits >> (8 * i));
    out_.insert(out_.end(), b, b + 8);
}

void BinaryWriter::writeIntBody(std::int64_t v) {
    const double d = static_cast<double>(v);
    // The largest int64, 9223372036854775807, rounds up to 2^63 and is refused. The lower end
    // needs no check, since -2^63 is exactly a double.
    if (d >= kTwoTo63) throw StoreError("Integer " + std::to_string(v) + " is out of the storable range.");
    writeDouble(d);
}

void BinaryWriter::writeTextBody(std::string_view text) {
    if (!isValidUtf8(text)) throw StoreError("Cannot write text that is not valid UTF-8.");
    writeUint32(countOf(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
}

void BinaryWriter::writeDateBody(const DateTime& t) {
    // Microseconds below a whole millisecond are dropped: 1999 becomes 1 and -1999 becomes -1.
    const std::int64_t ms = t.micros / 1000;  // truncates toward zero
    if (std::abs(static_cast<double>(ms)) > kMaxMillis)
        throw StoreError("Date " + std::to_string(ms) + " ms is out of the storable range.");
    writeDouble(static_cast<double>(ms));
    writeByte(t.isUtc ? 1 : 0);
}

void BinaryWriter::writeKey(const Key& key) {
    if (key.isInt()) {
        writeByte(kKeyInt);
        writeUint32(key.asInt());
        return;
    }
    const std::string& text = key.asText();
    // The length goes into one byte. Both checks come before the first write, so a refused text
    // key adds nothing to the buffer.
    if (text.size() > kMaxTextKeyBytes)
        throw StoreError("Text keys are limited to 255 UTF-8 bytes; this one has " + std::to_string(text.size()) +
                         ".");
    if (!isValidUtf8(text)) throw StoreError("Text keys must be valid UTF-8.");
    writeByte(kKeyText);
    writeByte(static_cast<std::uint8_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
}

namespace {

// The body after each kind's type byte. A typed list holds its elements'
// bare bodies, the general list and a map complete values.
void writeBody(BinaryWriter&, std::monostate) {}
void writeBody(BinaryWriter& out, std::int64_t v) { out.writeIntBody(v); }
void writeBody(BinaryWriter& out, double v) { out.writeDouble(v); }
void writeBody(BinaryWriter& out, bool b) { out.writeByte(b ? 1 : 0); }
void writeBody(BinaryWriter& out, const std::string& text) { out.writeTextBody(text); }
void writeBody(BinaryWriter& out, const DateTime& t) { out.writeDateBody(t); }

void writeBody(BinaryWriter& out, const ByteList& bytes) {
    out.writeUint32(countOf(bytes.size()));
    out.writeBytes(bytes);
}

void writeBody(BinaryWriter& out, const RefList& refs) {
    // The reader takes the count, then the name, then the keys, so this order is fixed.
    out.writeUint32(countOf(refs.keys.size()));
    if (refs.boxName.size() > 255) throw StoreError("Box names are limited to 255 characters.");
    for (unsigned char c : refs.boxName)
        if (c > 0x7F) throw StoreError("Box names must be ASCII.");
    out.writeByte(static_cast<std::uint8_t>(refs.boxName.size()));
    out.writeBytes({reinterpret_cast<const std::uint8_t*>(refs.boxName.data()), refs.boxName.size()});
    for (const auto& k : refs.keys) out.writeKey(k);
}

void writeBody(BinaryWriter& out, const BigInt& n) {
    const auto& d = n.digits;
    // A minus sign is skipped but counts toward the 255 bytes. "-12" passes with three bytes; an
    // empty string, a lone "-" and "+5" fail.
    const std::size_t start = !d.empty() && d[0] == '-' ? 1 : 0;
    bool ok = d.size() > start && d.size() <= 255;
    for (std::size_t i = start; ok && i < d.size(); ++i) ok = d[i] >= '0' && d[i] <= '9';
    if (!ok) throw StoreError("Big integer \"" + d + "\" is not a decimal number.");
    out.writeByte(static_cast<std::uint8_t>(d.size()));
    out.writeBytes({reinterpret_cast<const std::uint8_t*>(d.data()), d.size()});
}

// Overload resolution prefers the two plain functions below for Value and pair elements; other
// elements reach this template and get only their body.
template <class E>
void writeElement(BinaryWriter& out, const E& element) {
    writeBody(out, element);
}
void writeElement(BinaryWriter& out, const Value& element) { out.writeValue(element); }
void writeElement(BinaryWriter& out, const std::pair<Value, Value>& entry) {
    out.writeValue(entry.first);
    out.writeValue(entry.second);
}

template <class E>
void writeBody(BinaryWriter& out, const std::vector<E>& list) {
    out.writeUint32(countOf(list.size()));
    for (const auto& e : list) writeElement(out, e);
}

}  // namespace

void BinaryWriter::writeValue(const Value& value) {
    std::visit(
        [this](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, RecordPtr>) {
                const Record& record = *x;
                // typeid of the dereferenced record gives its actual class, so the codec is looked
                // up for that class and not for a base.
                const RecordCodec* codec = registry_.byType(typeid(record));
                if (!codec)
                    throw StoreError("Cannot write, unknown type: " + typeName(typeid(record)) +
                                     ". Did you forget to register an adapter?");
                writeByte(static_cast<std::uint8_t>(codec->typeId() + kFirstRecord));
                codec->write(*this, record);
            } else {
                writeByte(typeByteOf<T>());
                writeBody(*this, x);
            }
        },
        value.v);
}

}  // namespace tuvek::store
