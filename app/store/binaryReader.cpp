#include "store/binaryReader.h"

#include "store/frameFormat.h"
#include "store/storeError.h"
#include "store/typeRegistry.h"
#include "store/utf8.h"

#include <bit>
#include <cmath>

namespace tuvek::store {

using namespace format;

namespace {
constexpr double kTwoTo63 = 9223372036854775808.0;

std::int64_t integerFromDouble(double d) {
    if (!std::isfinite(d) || d >= kTwoTo63 || d < -kTwoTo63)
        throw StoreError("Stored integer is not finite or out of range.");
    return static_cast<std::int64_t>(d);  // truncates toward zero
}
}  // namespace

void BinaryReader::notEnoughBytes() { throw StoreError("Not enough bytes available."); }

std::int64_t BinaryReader::readIntBody() { return integerFromDouble(readDouble()); }

std::string BinaryReader::readTextBody() {
    const std::uint32_t n = readUint32();
    auto bytes = readBytes(n);
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!isValidUtf8(text)) throw StoreError("Stored text is not valid UTF-8.");
    return text;
}

DateTime BinaryReader::readDateBody(bool withUtcFlag) {
    const double ms = readDouble();
    if (!std::isfinite(ms) || std::abs(ms) > kMaxMillis)
        throw StoreError("Stored date is not finite or out of range.");
    DateTime t;
    t.micros = static_cast<std::int64_t>(ms) * 1000;
    t.isUtc = withUtcFlag ? readByte() != 0 : false;
    return t;
}

Key BinaryReader::readKey() {
    const std::uint8_t marker = readByte();
    if (marker == kKeyInt) return Key(readUint32());
    if (marker == kKeyText) {
        const std::uint8_t n = readByte();
        auto bytes = readBytes(n);
        std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!isValidUtf8(text)) throw StoreError("Stored key is not valid UTF-8.");
        return Key(std::move(text));
    }
    throw StoreError("Unsupported key type. Frame might be corrupted.");
}

Value BinaryReader::readValue() {
    const std::uint8_t type = readByte();
    switch (type) {
    case kNull:
        return Value();
    case kInt:
        return Value(readIntBody());
    case kDouble:
        return Value(readDouble());
    case kBool:
        return Value(readByte() != 0);
    case kText:
        return Value(readTextBody());
    case kByteList: {
        auto bytes = readBytes(readUint32());
        return Value(ByteList(bytes.begin(), bytes.end()));
    }
    case kIntList: {
        const std::uint32_t n = readUint32();
        need(std::size_t(n) * 8);
        IntList list(n);
        for (auto& i : list) i = readIntBody();
        return Value(std::move(list));
    }
    case kDoubleList: {
        const std::uint32_t n = readUint32();
        need(std::size_t(n) * 8);
        DoubleList list(n);
        for (auto& d : list) d = readDouble();
        return Value(std::move(list));
    }
    case kBoolList: {
        const std::uint32_t n = readUint32();
        need(n);
        BoolList list(n);
        for (std::uint32_t i = 0; i < n; ++i) list[i] = readByte() != 0;
        return Value(std::move(list));
    }
    case kTextList: {
        const std::uint32_t n = readUint32();
        need(std::size_t(n) * 4);
        TextList list;
        list.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) list.push_back(readTextBody());
        return Value(std::move(list));
    }
    case kList: {
        const std::uint32_t n = readUint32();
        need(n);  // every element takes at least its type byte
        ValueList list;
        list.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) list.push_back(readValue());
        return Value(std::move(list));
    }
    case kMap: {
        const std::uint32_t n = readUint32();
        need(std::size_t(n) * 2);
        ValueMap map;
        map.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            Value k = readValue();
            Value v = readValue();
            map.emplace_back(std::move(k), std::move(v));
        }
        return Value(std::move(map));
    }
    case kRefList: {
        const std::uint32_t n = readUint32();
        RefList refs;
        auto name = readBytes(readByte());
        refs.boxName.assign(name.begin(), name.end());
        need(std::size_t(n) * 2);  // an empty text key is the shortest: marker and length
        refs.keys.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) refs.keys.push_back(readKey());
        return Value(std::move(refs));
    }
    case kDateNoZone:
        return Value(readDateBody(false));
    case kBigInt: {
        auto digits = readBytes(readByte());
        return Value(BigInt{std::string(digits.begin(), digits.end())});
    }
    case kDateTime:
        return Value(readDateBody(true));
    default:
        break;
    }
    const RecordCodec* codec = type >= kFirstRecord ? registry_.byTypeId(type - kFirstRecord) : nullptr;
    if (!codec)
        throw StoreError("Cannot read, unknown typeId: " + std::to_string(type) +
                         ". Did you forget to register an adapter?");
    return Value(codec->read(*this));
}

void BinaryReader::checkTextBody() {
    const std::uint32_t n = readUint32();
    const auto bytes = readBytes(n);
    if (!isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        throw StoreError("Stored text is not valid UTF-8.");
}

void BinaryReader::checkKey() {
    const std::uint8_t marker = readByte();
    if (marker == kKeyInt) {
        readUint32();
        return;
    }
    if (marker == kKeyText) {
        const std::uint8_t n = readByte();
        const auto bytes = readBytes(n);
        if (!isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
            throw StoreError("Stored key is not valid UTF-8.");
        return;
    }
    throw StoreError("Unsupported key type. Frame might be corrupted.");
}

// Mirrors readValue() case by case: what one accepts, the other accepts.
ValueShape BinaryReader::checkValue() {
    ValueShape shape;
    shape.type = readByte();
    switch (shape.type) {
    case kNull:
        return shape;
    case kInt:
        readIntBody();
        return shape;
    case kDouble:
        readDouble();
        return shape;
    case kBool:
        shape.truth = readByte() != 0;
        return shape;
    case kText:
        checkTextBody();
        return shape;
    case kByteList:
        readBytes(readUint32());
        return shape;
    case kIntList: {
        const std::uint32_t n = readUint32();
        need(std::size_t(n) * 8);
        for (std::uint32_t i = 0; i < n; ++i) readIntBody();
        return shape;
    }
    case kDoubleList:
        readBytes(std::size_t(readUint32()) * 8);
        return shape;
    case kBoolList:
        readBytes(readUint32());
        return shape;
    case kTextList: {
        const std::uint32_t n = readUint32();
        need(std::size_t(n) * 4);
        for (std::uint32_t i = 0; i < n; ++i) checkTextBody();
        return shape;
    }
    case kList: {
        const std::uint32_t n = readUint32();
        need(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t element = checkValue().type;
            if (shape.elements == ValueShape::Elements::none) {
                shape.elements = ValueShape::Elements::alike;
                shape.elementType = element;
            } else if (shape.elementType != element) {
                shape.elements = ValueShape::Elements::mixed;
            }
        }
        return shape;
    }
    case kMap: {
        const std::uint32_t n = readUint32();
        need(std::size_t(n) * 2);
        for (std::uint32_t i = 0; i < n; ++i) {
            checkValue();
            checkValue();
        }
        return shape;
    }
    case kRefList: {
        const std::uint32_t n = readUint32();
        readBytes(readByte());
        need(std::size_t(n) * 2);
        for (std::uint32_t i = 0; i < n; ++i) checkKey();
        return shape;
    }
    case kDateNoZone:
        readDateBody(false);
        return shape;
    case kBigInt:
        readBytes(readByte());
        return shape;
    case kDateTime:
        readDateBody(true);
        return shape;
    default:
        break;
    }
    const RecordCodec* codec = shape.type >= kFirstRecord ? registry_.byTypeId(shape.type - kFirstRecord) : nullptr;
    if (!codec)
        throw StoreError("Cannot read, unknown typeId: " + std::to_string(shape.type) +
                         ". Did you forget to register an adapter?");
    shape.flags = codec->check(*this);
    return shape;
}

}  // namespace tuvek::store
