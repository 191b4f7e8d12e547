#pragma once

// The one pattern every record codec follows: a table of field descriptors
// (index, kind, presence, protection) from which both the writer and the reader
// are derived, so the two cannot drift apart.
//
// Body after the type byte: the field count N, then N pairs of (index byte,
// complete value), indexes 0..N-1 ascending, absent values as type 0 (a field
// written only when set is left out while it is not, its index skipped). Reading
// keeps the last value per index, ignores indexes the class lacks, and fails
// with StoreError when a field that must be present is missing or holds a value
// of another kind.
//
// Member types map to kinds: std::string text (4), std::int64_t integer (1),
// double (2), bool (3), store::DateTime (18), std::vector<std::string> (9),
// std::vector<double> (7), store::ValueList (10, any values), a record class
// (its own type byte) and std::vector of a record class (10). std::optional<T>
// marks a field that may be absent. Nested records are held by value; their
// codecs must be registered too.

#include "platform/protector.h"
#include "store/binaryReader.h"
#include "store/binaryWriter.h"
#include "store/storeError.h"
#include "store/typeRegistry.h"
#include "store/value.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace tuvek {

using ProtectorPtr = std::shared_ptr<const platform::Protector>;

enum class FieldKind : std::uint8_t { text, integer, real, boolean, dateTime, textList, realList, anyList, record, recordList };

enum class Presence : std::uint8_t {
    required,         // missing, absent or of another kind: the read fails; absent cannot be written
    mayBeAbsent,      // missing or absent reads as absent
    defaultIfAbsent,  // missing or absent reads as the member's empty value (false, 0, "")
};

struct FieldInfo {
    std::uint8_t index = 0;
    std::string_view name;
    FieldKind kind = FieldKind::text;
    Presence presence = Presence::required;
    bool isProtected = false;  // written as protected bytes (type 5); plain text still reads
};

// Options of one field beyond what its member type says.
struct FieldOptions {
    bool isProtected = false;
    bool mustBeSet = false;        // an optional member that the stored form requires
    bool defaultIfAbsent = false;  // a plain member whose missing value reads as its empty value
    // A bit of the record's index flags (store::RecordCodec::indexFlags), set
    // while the field is set: a bool that is true, any other value present.
    std::uint8_t indexFlag = 0;
    // Written only while set (as for indexFlag): a field added later that few
    // records ever hold, so the records without it keep their bytes.
    bool onlyWhenSet = false;
};

namespace codec_detail {

template <class T>
struct OptionalOf {
    static constexpr bool value = false;
    using type = T;
};
template <class T>
struct OptionalOf<std::optional<T>> {
    static constexpr bool value = true;
    using type = T;
};

template <class T>
struct RecordVector : std::false_type {};
template <class T>
struct RecordVector<std::vector<T>> : std::is_base_of<store::Record, T> {};

template <class T>
constexpr FieldKind kindOf() {
    if constexpr (std::is_same_v<T, std::string>) return FieldKind::text;
    else if constexpr (std::is_same_v<T, std::int64_t>) return FieldKind::integer;
    else if constexpr (std::is_same_v<T, double>) return FieldKind::real;
    else if constexpr (std::is_same_v<T, bool>) return FieldKind::boolean;
    else if constexpr (std::is_same_v<T, store::DateTime>) return FieldKind::dateTime;
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return FieldKind::textList;
    else if constexpr (std::is_same_v<T, std::vector<double>>) return FieldKind::realList;
    else if constexpr (std::is_same_v<T, store::ValueList>) return FieldKind::anyList;
    else if constexpr (std::is_base_of_v<store::Record, T>) return FieldKind::record;
    else if constexpr (RecordVector<T>::value) return FieldKind::recordList;
    else static_assert(!sizeof(T), "no stored kind for this member type");
}

// Writes the type byte of the record's class and the body its codec writes.
void writeRecord(store::BinaryWriter& out, const store::Record& record);
void writeText(store::BinaryWriter& out, const std::string& text, const platform::Protector* protector);
void writeAnyList(store::BinaryWriter& out, const store::ValueList& list);
void writeListHeader(store::BinaryWriter& out, std::uint8_t type, std::size_t count);

// Value conversions for reading; nullopt when the stored value is of another kind.
std::optional<std::string> readText(store::Value& v, const platform::Protector* protector);
std::optional<std::vector<std::string>> readTextList(store::Value& v);
std::optional<std::vector<double>> readRealList(store::Value& v);
std::optional<store::ValueList> readAnyList(store::Value& v);

template <class T>
void writePresent(store::BinaryWriter& out, const T& v, const platform::Protector* protector) {
    constexpr FieldKind kind = kindOf<T>();
    if constexpr (kind == FieldKind::text) {
        writeText(out, v, protector);
    } else if constexpr (kind == FieldKind::integer) {
        out.writeByte(1);
        out.writeIntBody(v);
    } else if constexpr (kind == FieldKind::real) {
        out.writeByte(2);
        out.writeDouble(v);
    } else if constexpr (kind == FieldKind::boolean) {
        out.writeByte(3);
        out.writeByte(v ? 1 : 0);
    } else if constexpr (kind == FieldKind::dateTime) {
        out.writeByte(18);
        out.writeDateBody(v);
    } else if constexpr (kind == FieldKind::textList) {
        writeListHeader(out, 9, v.size());
        for (const auto& s : v) out.writeTextBody(s);
    } else if constexpr (kind == FieldKind::realList) {
        writeListHeader(out, 7, v.size());
        for (double d : v) out.writeDouble(d);
    } else if constexpr (kind == FieldKind::anyList) {
        writeAnyList(out, v);
    } else if constexpr (kind == FieldKind::record) {
        writeRecord(out, v);
    } else {
        writeListHeader(out, 10, v.size());
        for (const auto& r : v) writeRecord(out, r);
    }
}

// The record a value holds when it is of exactly class R, else null.
template <class R>
R* recordOfClass(store::Value& v) {
    auto* p = v.getIf<store::RecordPtr>();
    if (!p || !*p) return nullptr;
    store::Record& r = **p;
    return typeid(r) == typeid(R) ? static_cast<R*>(&r) : nullptr;
}

template <class T>
std::optional<T> readPresent(store::Value& v, const platform::Protector* protector) {
    constexpr FieldKind kind = kindOf<T>();
    if constexpr (kind == FieldKind::text) {
        return readText(v, protector);
    } else if constexpr (kind == FieldKind::textList) {
        return readTextList(v);
    } else if constexpr (kind == FieldKind::realList) {
        return readRealList(v);
    } else if constexpr (kind == FieldKind::anyList) {
        return readAnyList(v);
    } else if constexpr (kind == FieldKind::record) {
        T* r = recordOfClass<T>(v);
        if (!r) return std::nullopt;
        return std::optional<T>(std::move(*r));
    } else if constexpr (kind == FieldKind::recordList) {
        auto* list = v.getIf<store::ValueList>();
        if (!list) return std::nullopt;
        T out;
        out.reserve(list->size());
        using E = typename T::value_type;
        // The records just read are moved into the list, never copied.
        for (auto& e : *list) {
            E* r = recordOfClass<E>(e);
            if (!r) return std::nullopt;
            out.push_back(std::move(*r));
        }
        return out;
    } else {
        if (auto* p = v.getIf<T>()) return *p;
        return std::nullopt;
    }
}

// Whether readPresent<T> takes a present, non-null value of this shape, for
// a field of this kind (and, for records, of this class): the check of a
// field without building its value.
bool accepts(const FieldInfo& field, std::type_index recordType, const store::ValueShape& shape,
             const store::TypeRegistry& registry);

[[noreturn]] void missingField(std::string_view record, const FieldInfo& f);
[[noreturn]] void wrongKind(std::string_view record, const FieldInfo& f);
[[noreturn]] void unsetField(std::string_view record, const FieldInfo& f);

}  // namespace codec_detail

// One field of record class R: its descriptor and the two halves generated from it.
template <class R>
struct Field {
    FieldInfo info;
    std::function<void(store::BinaryWriter&, const R&, const platform::Protector*, std::string_view)> write;
    // `stored` is null when the record holds nothing under the index.
    std::function<void(R&, store::Value* stored, const platform::Protector*, std::string_view)> read;
    std::type_index recordType = typeid(void);  // the class of a record or of a list's records
    std::uint8_t indexFlag = 0;
    bool onlyWhenSet = false;
    std::function<bool(const R&)> isSet;  // for the index flag and onlyWhenSet
};

// A codec from a field table. Subclasses (the "…Adapter" classes) pass the
// table; a class with special construction overrides makeRecord().
template <class R>
class TableCodec : public store::RecordCodec {
public:
    int typeId() const override { return typeId_; }
    std::type_index recordType() const override { return typeid(R); }
    bool bound() const override { return bound_; }
    std::string_view recordName() const { return name_; }
    const std::vector<Field<R>>& fields() const { return fields_; }

    // Equality is the base's (same codec class); the hash depends on the type
    // number alone.
    std::size_t hash() const { return std::hash<int>{}(typeId_); }

    void write(store::BinaryWriter& out, const store::Record& record) const override {
        const auto& r = static_cast<const R&>(record);
        std::size_t count = fields_.size();
        for (const auto& f : fields_)
            if (f.onlyWhenSet && !f.isSet(r)) --count;
        out.writeByte(static_cast<std::uint8_t>(count));
        for (const auto& f : fields_) {
            if (f.onlyWhenSet && !f.isSet(r)) continue;
            out.writeByte(f.info.index);
            f.write(out, r, protector_.get(), name_);
        }
    }

    std::shared_ptr<store::Record> read(store::BinaryReader& in) const override {
        const int count = in.readByte();
        std::vector<std::optional<store::Value>> kept(fields_.size());
        for (int i = 0; i < count; ++i) {
            const std::uint8_t index = in.readByte();
            store::Value v = in.readValue();
            if (index < kept.size()) kept[index] = std::move(v);
        }
        std::shared_ptr<R> r = makeRecord();
        for (const auto& f : fields_) {
            auto& slot = kept[f.info.index];
            f.read(*r, slot ? &*slot : nullptr, protector_.get(), name_);
        }
        return r;
    }

    // read() in the same order with the same errors, building nothing.
    std::uint8_t check(store::BinaryReader& in) const override {
        struct Seen {
            store::ValueShape shape;
            bool present = false;
        };
        // The tables have at most a few dozen fields: no allocation per record.
        constexpr std::size_t kInline = 32;
        std::array<Seen, kInline> inlineSeen{};
        std::vector<Seen> heapSeen(fields_.size() > kInline ? fields_.size() : 0);
        Seen* seen = heapSeen.empty() ? inlineSeen.data() : heapSeen.data();
        const int count = in.readByte();
        for (int i = 0; i < count; ++i) {
            const std::uint8_t index = in.readByte();
            const store::ValueShape shape = in.checkValue();
            if (index < fields_.size()) seen[index] = {shape, true};
        }
        std::uint8_t flags = 0;
        for (const auto& f : fields_) {
            const Seen& s = seen[f.info.index];
            if (!s.present || s.shape.type == 0) {
                if (f.info.presence == Presence::required) codec_detail::missingField(name_, f.info);
                continue;
            }
            if (!codec_detail::accepts(f.info, f.recordType, s.shape, in.registry()))
                codec_detail::wrongKind(name_, f.info);
            if (f.info.kind != FieldKind::boolean || s.shape.truth) flags |= f.indexFlag;
        }
        return flags;
    }

    std::uint8_t indexFlags(const store::Record& record) const override {
        const auto& r = static_cast<const R&>(record);
        std::uint8_t flags = 0;
        for (const auto& f : fields_)
            if (f.indexFlag && f.isSet(r)) flags |= f.indexFlag;
        return flags;
    }

protected:
    // `fields` must hold indexes 0..N-1 in order; protected fields need a protector.
    TableCodec(int typeId, std::string_view recordName, std::vector<Field<R>> fields, ProtectorPtr protector = nullptr,
               bool bound = true)
        : typeId_(typeId), name_(recordName), fields_(std::move(fields)), protector_(std::move(protector)),
          bound_(bound) {
        if (fields_.size() > 255) throw std::logic_error(std::string(name_) + ": too many fields");
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].info.index != i) throw std::logic_error(std::string(name_) + ": field indexes out of order");
            if (fields_[i].info.isProtected && !protector_)
                throw std::invalid_argument(std::string(name_) + "Adapter needs a protector");
        }
    }

    // A fresh record before the stored fields are set into it.
    virtual std::shared_ptr<R> makeRecord() const { return std::make_shared<R>(); }

    template <class M>
    static Field<R> field(std::uint8_t index, std::string_view name, M R::*member, FieldOptions options = {}) {
        using codec_detail::OptionalOf;
        using T = typename OptionalOf<M>::type;
        constexpr bool optionalMember = OptionalOf<M>::value;
        FieldInfo info{index, name, codec_detail::kindOf<T>(), Presence::required, options.isProtected};
        if (optionalMember && !options.mustBeSet) info.presence = Presence::mayBeAbsent;
        if (!optionalMember && options.defaultIfAbsent) info.presence = Presence::defaultIfAbsent;
        if (info.isProtected && info.kind != FieldKind::text) throw std::logic_error("only texts can be protected");

        Field<R> f;
        f.info = info;
        f.write = [info, member](store::BinaryWriter& out, const R& r, const platform::Protector* p,
                                 std::string_view recordName) {
            const M& m = r.*member;
            if constexpr (optionalMember) {
                if (!m) {
                    if (info.presence == Presence::required) codec_detail::unsetField(recordName, info);
                    out.writeByte(0);
                    return;
                }
                codec_detail::writePresent<T>(out, *m, info.isProtected ? p : nullptr);
            } else {
                codec_detail::writePresent<T>(out, m, info.isProtected ? p : nullptr);
            }
        };
        f.read = [info, member](R& r, store::Value* stored, const platform::Protector* p,
                                std::string_view recordName) {
            M& m = r.*member;
            if (!stored || stored->isNull()) {
                if (info.presence == Presence::required) codec_detail::missingField(recordName, info);
                m = M{};
                return;
            }
            auto v = codec_detail::readPresent<T>(*stored, info.isProtected ? p : nullptr);
            if (!v) codec_detail::wrongKind(recordName, info);
            m = std::move(*v);
        };
        if constexpr (codec_detail::kindOf<T>() == FieldKind::record) f.recordType = typeid(T);
        if constexpr (codec_detail::RecordVector<T>::value) f.recordType = typeid(typename T::value_type);
        f.indexFlag = options.indexFlag;
        f.onlyWhenSet = options.onlyWhenSet;
        if (f.onlyWhenSet && info.presence == Presence::required)
            throw std::logic_error(std::string(name) + ": a field written only when set must read when absent");
        f.isSet = [member](const R& r) {
            const M& m = r.*member;
            if constexpr (optionalMember) {
                if constexpr (std::is_same_v<T, bool>) return m.value_or(false);
                else return m.has_value();
            } else if constexpr (std::is_same_v<T, bool>) {
                return m;
            } else {
                return true;
            }
        };
        return f;
    }

private:
    int typeId_;
    std::string_view name_;
    std::vector<Field<R>> fields_;
    ProtectorPtr protector_;
    bool bound_;
};

}  // namespace tuvek
