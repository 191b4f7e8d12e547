#include "store/binaryReader.h"

#include "store/frameFormat.h"
#include "store/storeError.h"
#include "store/typeRegistry.h"
#include "store/utf8.h"

#include <cmath>
#include <type_traits>
#include <utility>

namespace tuvek::store {

using namespace format;

namespace {
constexpr double kTwoTo63 = 9223372036854775808.0;

std::int64_t integerFromDouble(double d) {
    if (!std::isfinite(d) || d >= kTwoTo63 || d < -kTwoTo63)
        throw StoreError("Stored integer is not finite or out of range.");
    return static_cast<std::int64_t>(d);  // truncates toward zero
}

[[noreturn]] void unknownType(std::uint8_t type) {
    throw StoreError("Cannot read, unknown typeId: " + std::to_string(type) +
                     ". Did you forget to register an adapter?");
}

// The walker's sinks. For every value decoded, a sink takes its type byte (a
// template argument) and either the decoded part itself or a function that
// makes it; a list's elements are gathered in what collect() returns, one
// add() each, and next() decodes one element whole.

// A type byte reads back as the kind written under it; only a date without
// zone, which is never written, reads as a DateTime.
template <std::uint8_t Tag, class Kind>
constexpr bool readsAs = typeByteOf<Kind>() == Tag || (Tag == kDateNoZone && std::is_same_v<Kind, DateTime>);

// Builds the value: what readKey() and readValue() return.
struct Build {
    using Result = Value;

    static Value next(BinaryReader& in) { return in.readValue(); }

    Key key(std::uint32_t k) { return Key(k); }
    Key key(std::string_view k) { return Key(std::string(k)); }

    template <class T>
    T collect(std::uint32_t n) {
        T list;
        list.reserve(n);
        return list;
    }
    template <class T, class E>
    void add(T& list, E&& element) {
        list.emplace_back(std::forward<E>(element));
    }
    void add(ValueMap& map, Value&& k, Value&& v) { map.emplace_back(std::move(k), std::move(v)); }

    // `made` is the value, or makes it from `parts`.
    template <std::uint8_t Tag, class M, class... Parts>
    Value value(M&& made, Parts&&... parts) {
        if constexpr (std::is_invocable_v<M, Parts...>) {
            static_assert(readsAs<Tag, std::invoke_result_t<M, Parts...>>);
            return Value(made(std::forward<Parts>(parts)...));
        } else {
            static_assert(readsAs<Tag, std::decay_t<M>>);
            if constexpr (std::is_same_v<std::decay_t<M>, std::monostate>) return Value();
            else return Value(std::forward<M>(made));
        }
    }
    Value record(std::uint8_t, const RecordCodec& codec, BinaryReader& in) { return Value(codec.read(in)); }
};

// Keeps only what checkValue() reports: the type byte, a bool's truth, the
// element types of a general list and a record's index flags.
struct Check {
    using Result = ValueShape;
    struct Skip {};  // a part that is not kept

    static ValueShape next(BinaryReader& in) { return in.checkValue(); }

    Skip key(std::uint32_t) { return {}; }
    Skip key(std::string_view) { return {}; }

    template <class T>
    auto collect(std::uint32_t) {
        if constexpr (std::is_same_v<T, ValueList>) return ValueShape{.type = kList};
        else return Skip{};
    }
    template <class... E>
    void add(Skip&, E&&...) {}
    void add(ValueShape& list, const ValueShape& element) {
        if (list.elements == ValueShape::Elements::none) {
            list.elements = ValueShape::Elements::alike;
            list.elementType = element.type;
        } else if (list.elementType != element.type) {
            list.elements = ValueShape::Elements::mixed;
        }
    }

    template <std::uint8_t Tag, class M, class... Parts>
    ValueShape value(const M& made, const Parts&...) {
        if constexpr (std::is_same_v<M, ValueShape>) {
            return made;
        } else {
            ValueShape shape{.type = Tag};
            if constexpr (std::is_same_v<M, bool>) shape.truth = made;
            return shape;
        }
    }
    ValueShape record(std::uint8_t type, const RecordCodec& codec, BinaryReader& in) {
        return {.type = type, .flags = codec.check(in)};
    }
};

}  // namespace

void BinaryReader::notEnoughBytes() { throw StoreError("Not enough bytes available."); }

std::int64_t BinaryReader::readIntBody() { return integerFromDouble(readDouble()); }

std::string_view BinaryReader::readUtf8(std::size_t n, const char* error) {
    const auto bytes = readBytes(n);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!isValidUtf8(text)) throw StoreError(error);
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

template <class Sink>
auto BinaryReader::walkKey(Sink sink) {
    const std::uint8_t marker = readByte();
    if (marker == kKeyInt) return sink.key(readUint32());
    if (marker == kKeyText) return sink.key(readUtf8(readByte(), "Stored key is not valid UTF-8."));
    throw StoreError("Unsupported key type. Frame might be corrupted.");
}

// A value type is added here, once: its case reads and checks its bytes.
// Typed lists hold bare bodies, the general list and maps complete values.
// Each count is checked against the bytes left before anything is reserved:
// every element takes at least as many bytes as the need() says.
// The walker is compiled into readValue() and checkValue(), and elements go
// back through them: opening a box calls them for every field of every frame,
// and a call in between would cost as much as a small value's decoding.
template <class Sink>
[[gnu::always_inline]] inline typename Sink::Result BinaryReader::walkValue(Sink sink) {
    const std::uint8_t type = readByte();
    switch (type) {
    case kNull:
        return sink.template value<kNull>(std::monostate{});
    case kInt:
        return sink.template value<kInt>(readIntBody());
    case kDouble:
        return sink.template value<kDouble>(readDouble());
    case kBool:
        return sink.template value<kBool>(readByte() != 0);
    case kText: {
        const std::string_view text = readUtf8(readUint32(), "Stored text is not valid UTF-8.");
        return sink.template value<kText>([text] { return std::string(text); });
    }
    case kByteList: {
        const auto bytes = readBytes(readUint32());
        return sink.template value<kByteList>([bytes] { return ByteList(bytes.begin(), bytes.end()); });
    }
    case kIntList: {
        const std::uint32_t n = readUint32();
        need(std::size_t(n) * 8);
        auto list = sink.template collect<IntList>(n);
        for (std::uint32_t i = 0; i < n; ++i) sink.add(list, integerFromDouble(takeDouble()));
        return sink.template value<kIntList>(std::move(list));
    }
    case kDoubleList: {
        const std::uint32_t n = readUint32();
        need(std::size_t(n) * 8);
        auto list = sink.template collect<DoubleList>(n);
        for (std::uint32_t i = 0; i < n; ++i) sink.add(list, takeDouble());
        return sink.template value<kDoubleList>(std::move(list));
    }
    case kBoolList: {
        const std::uint32_t n = readUint32();
        need(n);
        auto list = sink.template collect<BoolList>(n);
        for (std::uint32_t i = 0; i < n; ++i) sink.add(list, takeByte() != 0);
        return sink.template value<kBoolList>(std::move(list));
    }
    case kTextList: {
        const std::uint32_t n = readUint32();
        need(std::size_t(n) * 4);
        auto list = sink.template collect<TextList>(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            sink.add(list, readUtf8(readUint32(), "Stored text is not valid UTF-8."));
        }
        return sink.template value<kTextList>(std::move(list));
    }
    case kList: {
        const std::uint32_t n = readUint32();
        need(n);
        auto list = sink.template collect<ValueList>(n);
        for (std::uint32_t i = 0; i < n; ++i) sink.add(list, sink.next(*this));
        return sink.template value<kList>(std::move(list));
    }
    case kMap: {
        const std::uint32_t n = readUint32();
        need(std::size_t(n) * 2);
        auto map = sink.template collect<ValueMap>(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            auto k = sink.next(*this);
            auto v = sink.next(*this);
            sink.add(map, std::move(k), std::move(v));
        }
        return sink.template value<kMap>(std::move(map));
    }
    case kRefList: {
        const std::uint32_t n = readUint32();
        const auto name = readBytes(readByte());
        need(std::size_t(n) * 2);  // an empty text key is the shortest: marker and length
        auto keys = sink.template collect<std::vector<Key>>(n);
        for (std::uint32_t i = 0; i < n; ++i) sink.add(keys, walkKey(sink));
        return sink.template value<kRefList>(
            [name](std::vector<Key>&& k) { return RefList{std::string(name.begin(), name.end()), std::move(k)}; },
            std::move(keys));
    }
    case kDateNoZone:
        return sink.template value<kDateNoZone>(readDateBody(false));
    case kBigInt: {
        const auto digits = readBytes(readByte());
        return sink.template value<kBigInt>([digits] { return BigInt{std::string(digits.begin(), digits.end())}; });
    }
    case kDateTime:
        return sink.template value<kDateTime>(readDateBody(true));
    default:
        break;
    }
    const RecordCodec* codec = type >= kFirstRecord ? registry_.byTypeId(type - kFirstRecord) : nullptr;
    if (!codec) unknownType(type);
    return sink.record(type, *codec, *this);
}

Key BinaryReader::readKey() { return walkKey(Build{}); }

Value BinaryReader::readValue() { return walkValue(Build{}); }

void BinaryReader::checkKey() { walkKey(Check{}); }

ValueShape BinaryReader::checkValue() { return walkValue(Check{}); }

}  // namespace tuvek::store
