#pragma once

#include "store/frameFormat.h"
#include "store/value.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace tuvek::store {

class BinaryReader;
class BinaryWriter;

// Turns records of one class into the body after their type byte, and back.
class RecordCodec {
public:
    virtual ~RecordCodec();
    virtual int typeId() const = 0;                      // 0..223; the type byte is typeId + 32
    virtual std::type_index recordType() const = 0;      // the C++ class it writes
    virtual bool bound() const { return true; }          // do entries of this class remember box and key
    virtual void write(BinaryWriter& out, const Record& record) const = 0;
    // Returns a record of exactly recordType().
    virtual std::shared_ptr<Record> read(BinaryReader& in) const = 0;
    // Checks a body as read() would, with the same errors, and returns the
    // index flags of the record it holds. A codec that can check without
    // building the record overrides this: opening a large box checks every
    // frame but builds nothing.
    virtual std::uint8_t check(BinaryReader& in) const { return indexFlags(*read(in)); }
    // A few bits of a record that a box keeps beside its key, so callers can
    // find entries without reading their values (an invoice: synced or not).
    virtual std::uint8_t indexFlags(const Record&) const { return 0; }
    // Codecs are equal exactly when they are of the same class. One operator on
    // the base, so a == b and its reversed form are the same candidate.
    bool operator==(const RecordCodec& other) const { return typeid(*this) == typeid(other); }
};

// Codecs by type number and by class. Register all of them before opening a
// box: opening checks every frame. Not thread-safe; fill it at start-up (a
// compaction thread never reads it).
class TypeRegistry {
public:
    static constexpr int kTypeIds = format::kMaxTypeId + 1;

    // Throws StoreError "TypeId N not allowed." for numbers outside 0..223, and
    // when the number or the class already has a codec.
    void registerCodec(std::unique_ptr<RecordCodec> codec);
    template <class C, class... Args>
    void add(Args&&... args) { registerCodec(std::make_unique<C>(std::forward<Args>(args)...)); }

    const RecordCodec* byTypeId(int typeId) const;
    const RecordCodec* byType(std::type_index type) const;
    bool isRegistered(int typeId) const { return byTypeId(typeId) != nullptr; }

private:
    // By type number: every record value read looks its codec up here.
    std::array<std::unique_ptr<RecordCodec>, kTypeIds> byId_;
    std::unordered_map<std::type_index, const RecordCodec*> byType_;
};

// Readable name of a C++ class, for error messages.
std::string typeName(std::type_index type);

}  // namespace tuvek::store
