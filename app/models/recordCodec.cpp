/*
 * Holds the parts of the record codecs that do not depend on the member type: writing type bytes,
 * list headers, texts and nested records, turning stored values back into member types, and
 * raising the field errors. The templates in the header choose among these by field kind. The
 * accepts function decides from a value's shape alone what the read functions decide from the
 * value itself, so a change to one side has to be made in the other.
 */
#include "models/recordCodec.h"

#include "store/utf8.h"

#include <limits>

namespace tuvek::codec_detail {

using store::StoreError;
using store::Value;

// Looks the codec up by the record's dynamic type. The byte written is the type number plus 32, so
// number 39 gives 71, and a number above 223 would no longer fit.
void writeRecord(store::BinaryWriter& out, const store::Record& record) {
    const store::RecordCodec* codec = out.registry().byType(typeid(record));
    if (!codec)
        throw StoreError("Cannot write, unknown type: " + store::typeName(typeid(record)) +
                         ". Did you forget to register an adapter?");
    out.writeByte(static_cast<std::uint8_t>(codec->typeId() + 32));
    codec->write(out, record);
}

namespace {
bool isRecordOf(std::uint8_t typeByte, std::type_index type, const store::TypeRegistry& registry) {
    // Bytes below 32 belong to the built-in kinds; without this test the subtraction would give a
    // negative type number.
    if (typeByte < 32) return false;
    const store::RecordCodec* codec = registry.byTypeId(typeByte - 32);
    return codec && codec->recordType() == type;
}
}  // namespace

bool accepts(const FieldInfo& field, std::type_index recordType, const store::ValueShape& s,
             const store::TypeRegistry& registry) {
    switch (field.kind) {
    // Protected bytes pass only for a protected field, but plain text passes for both, matching
    // readText.
    case FieldKind::text: return s.type == 4 || (field.isProtected && s.type == 5);
    case FieldKind::integer: return s.type == 1;
    case FieldKind::real: return s.type == 2;
    case FieldKind::boolean: return s.type == 3;
    case FieldKind::dateTime: return s.type == 16 || s.type == 18;
    // A general list whose elements are all texts is taken as well, because readTextList converts
    // it.
    case FieldKind::textList: return s.type == 9 || s.isListOf(4);
    case FieldKind::realList: return s.type == 7 || s.isListOf(2);
    case FieldKind::anyList: return s.type >= 5 && s.type <= 10;  // the typed lists and the general one
    case FieldKind::record: return isRecordOf(s.type, recordType, registry);
    case FieldKind::recordList:
        // With no elements there is no record class to compare, so the list fits whatever class
        // the field holds.
        return s.isListOf(s.elementType) && (s.elements == store::ValueShape::Elements::none ||
                                               isRecordOf(s.elementType, recordType, registry));
    }
    return false;
}

void writeListHeader(store::BinaryWriter& out, std::uint8_t type, std::size_t count) {
    // Without this test the cast would wrap: 4294967296 elements would be written as a count of 0.
    if (count > std::numeric_limits<std::uint32_t>::max()) throw StoreError("Value is too large to store.");
    out.writeByte(type);
    out.writeUint32(static_cast<std::uint32_t>(count));
}

void writeText(store::BinaryWriter& out, const std::string& text, const platform::Protector* protector) {
    if (!protector) {
        out.writeByte(4);
        out.writeTextBody(text);
        return;
    }
    // Checked here as writeTextBody would: once protected, the reader cannot
    // tell bad bytes apart, and they would come back out of the box unchecked.
    if (!store::isValidUtf8(text)) throw StoreError("Cannot write text that is not valid UTF-8.");
    const auto blob = protector->protect(text);
    // The count is the size of the protected bytes, not of the text.
    writeListHeader(out, 5, blob.size());
    out.writeBytes(blob);
}

void writeAnyList(store::BinaryWriter& out, const store::ValueList& list) {
    writeListHeader(out, 10, list.size());
    for (const auto& v : list) out.writeValue(v);
}

// Moves the text out, so the value must not be used afterwards. Bytes without a protector give
// nullopt, which the caller reports as a wrong kind; bytes that fail to unprotect do not, so the
// rest of the record still reads.
std::optional<std::string> readText(Value& v, const platform::Protector* protector) {
    if (auto* s = v.getIf<std::string>()) return std::move(*s);
    if (auto* bytes = v.getIf<store::ByteList>(); bytes && protector) {
        auto plain = protector->unprotect(*bytes);
        // A value from another user's or machine's key reads as the empty text.
        if (!plain || !store::isValidUtf8(*plain)) return std::string();
        return plain;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> readTextList(Value& v) {
    if (auto* list = v.getIf<store::TextList>()) return std::move(*list);
    if (auto* list = v.getIf<store::ValueList>()) {
        std::vector<std::string> out;
        out.reserve(list->size());
        for (auto& e : *list) {
            auto* s = e.getIf<std::string>();
            // One element of another kind rejects the whole list. Elements before it have already
            // been moved out, so the value cannot be tried again as something else.
            if (!s) return std::nullopt;
            out.push_back(std::move(*s));
        }
        return out;
    }
    return std::nullopt;
}

std::optional<std::vector<double>> readRealList(Value& v) {
    if (auto* list = v.getIf<store::DoubleList>()) return std::move(*list);
    if (auto* list = v.getIf<store::ValueList>()) {
        std::vector<double> out;
        out.reserve(list->size());
        for (auto& e : *list) {
            // Integers are not converted: a list of 1.5 and the integer 2 is rejected.
            auto* d = e.getIf<double>();
            if (!d) return std::nullopt;
            out.push_back(*d);
        }
        return out;
    }
    return std::nullopt;
}

std::optional<store::ValueList> readAnyList(Value& v) {
    if (auto* list = v.getIf<store::ValueList>()) return std::move(*list);
    // A typed list is a list of any values too.
    return std::visit(
        [](auto& x) -> std::optional<store::ValueList> {
            using T = std::decay_t<decltype(x)>;
            // Values outside these list types, such as a single text, fall to the nullopt branch.
            if constexpr (std::is_same_v<T, store::ByteList> || std::is_same_v<T, store::IntList> ||
                          std::is_same_v<T, store::DoubleList> || std::is_same_v<T, store::BoolList> ||
                          std::is_same_v<T, store::TextList>) {
                store::ValueList out;
                out.reserve(x.size());
                for (auto&& e : x) {
                    // Bytes are widened because a single stored integer is an std::int64_t: byte
                    // 200 becomes the integer 200.
                    if constexpr (std::is_same_v<T, store::ByteList>) out.emplace_back(std::int64_t{e});
                    else if constexpr (std::is_same_v<T, store::BoolList>) out.emplace_back(static_cast<bool>(e));
                    else out.emplace_back(e);
                }
                return out;
            } else {
                return std::nullopt;
            }
        },
        v.v);
}

void missingField(std::string_view record, const FieldInfo& f) {
    throw StoreError("Cannot read " + std::string(record) + ": field " + std::to_string(f.index) + " (" +
                     std::string(f.name) + ") is missing.");
}

// Must not return, since the field reader dereferences its empty optional right after this call.
void wrongKind(std::string_view record, const FieldInfo& f) {
    throw StoreError("Cannot read " + std::string(record) + ": field " + std::to_string(f.index) + " (" +
                     std::string(f.name) + ") holds a value of another kind.");
}

// Reached when an optional member marked mustBeSet is empty at writing, which stops a record that
// could not be read back.
void unsetField(std::string_view record, const FieldInfo& f) {
    throw StoreError("Cannot write " + std::string(record) + ": field " + std::to_string(f.index) + " (" +
                     std::string(f.name) + ") is not set.");
}

}  // namespace tuvek::codec_detail
