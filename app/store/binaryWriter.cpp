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
}  // namespace

std::uint32_t BinaryWriter::checkedCount(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) throw StoreError("Value is too large to store.");
    return static_cast<std::uint32_t>(n);
}

void BinaryWriter::writeUint32(std::uint32_t v) {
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
    if (d >= kTwoTo63) throw StoreError("Integer " + std::to_string(v) + " is out of the storable range.");
    writeDouble(d);
}

void BinaryWriter::writeTextBody(std::string_view text) {
    if (!isValidUtf8(text)) throw StoreError("Cannot write text that is not valid UTF-8.");
    writeUint32(checkedCount(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
}

void BinaryWriter::writeDateBody(const DateTime& t) {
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
    if (text.size() > kMaxTextKeyBytes)
        throw StoreError("Text keys are limited to 255 UTF-8 bytes; this one has " + std::to_string(text.size()) +
                         ".");
    if (!isValidUtf8(text)) throw StoreError("Text keys must be valid UTF-8.");
    writeByte(kKeyText);
    writeByte(static_cast<std::uint8_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
}

void BinaryWriter::writeValue(const Value& value) {
    std::visit(
        [this](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                writeByte(kNull);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                writeByte(kInt);
                writeIntBody(x);
            } else if constexpr (std::is_same_v<T, double>) {
                writeByte(kDouble);
                writeDouble(x);
            } else if constexpr (std::is_same_v<T, bool>) {
                writeByte(kBool);
                writeByte(x ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::string>) {
                writeByte(kText);
                writeTextBody(x);
            } else if constexpr (std::is_same_v<T, ByteList>) {
                writeByte(kByteList);
                writeUint32(checkedCount(x.size()));
                writeBytes(x);
            } else if constexpr (std::is_same_v<T, IntList>) {
                writeByte(kIntList);
                writeUint32(checkedCount(x.size()));
                for (auto i : x) writeIntBody(i);
            } else if constexpr (std::is_same_v<T, DoubleList>) {
                writeByte(kDoubleList);
                writeUint32(checkedCount(x.size()));
                for (auto d : x) writeDouble(d);
            } else if constexpr (std::is_same_v<T, BoolList>) {
                writeByte(kBoolList);
                writeUint32(checkedCount(x.size()));
                for (bool b : x) writeByte(b ? 1 : 0);
            } else if constexpr (std::is_same_v<T, TextList>) {
                writeByte(kTextList);
                writeUint32(checkedCount(x.size()));
                for (const auto& s : x) writeTextBody(s);
            } else if constexpr (std::is_same_v<T, ValueList>) {
                writeByte(kList);
                writeUint32(checkedCount(x.size()));
                for (const auto& e : x) writeValue(e);
            } else if constexpr (std::is_same_v<T, ValueMap>) {
                writeByte(kMap);
                writeUint32(checkedCount(x.size()));
                for (const auto& [k, v] : x) {
                    writeValue(k);
                    writeValue(v);
                }
            } else if constexpr (std::is_same_v<T, RefList>) {
                writeByte(kRefList);
                writeUint32(checkedCount(x.keys.size()));
                if (x.boxName.size() > 255) throw StoreError("Box names are limited to 255 characters.");
                for (unsigned char c : x.boxName)
                    if (c > 0x7F) throw StoreError("Box names must be ASCII.");
                writeByte(static_cast<std::uint8_t>(x.boxName.size()));
                out_.insert(out_.end(), x.boxName.begin(), x.boxName.end());
                for (const auto& k : x.keys) writeKey(k);
            } else if constexpr (std::is_same_v<T, DateTime>) {
                writeByte(kDateTime);
                writeDateBody(x);
            } else if constexpr (std::is_same_v<T, BigInt>) {
                const auto& d = x.digits;
                const std::size_t start = !d.empty() && d[0] == '-' ? 1 : 0;
                bool ok = d.size() > start && d.size() <= 255;
                for (std::size_t i = start; ok && i < d.size(); ++i) ok = d[i] >= '0' && d[i] <= '9';
                if (!ok) throw StoreError("Big integer \"" + d + "\" is not a decimal number.");
                writeByte(kBigInt);
                writeByte(static_cast<std::uint8_t>(d.size()));
                out_.insert(out_.end(), d.begin(), d.end());
            } else if constexpr (std::is_same_v<T, RecordPtr>) {
                const Record& record = *x;
                const RecordCodec* codec = registry_.byType(typeid(record));
                if (!codec)
                    throw StoreError("Cannot write, unknown type: " + typeName(typeid(record)) +
                                     ". Did you forget to register an adapter?");
                writeByte(static_cast<std::uint8_t>(codec->typeId() + kFirstRecord));
                codec->write(*this, record);
            }
        },
        value.v);
}

}  // namespace tuvek::store
