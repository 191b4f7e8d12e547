/*
 * Keeps codecs under two indexes: byId_ owns them and byType_ points at the same objects. Nothing
 * is removed or replaced, so a pointer from either lookup stays good as long as the registry
 * lives.
 */
#include "store/typeRegistry.h"

#include "store/frameFormat.h"
#include "store/storeError.h"

#include <cxxabi.h>

#include <cstdlib>

namespace tuvek::store {

RecordCodec::~RecordCodec() = default;

// All checks come before the first change, so a refused codec leaves both indexes as they were.
// The raw pointer is stored first because the move empties `codec`.
void TypeRegistry::registerCodec(std::unique_ptr<RecordCodec> codec) {
    const int id = codec->typeId();
    if (id < 0 || id > format::kMaxTypeId) throw StoreError("TypeId " + std::to_string(id) + " not allowed.");
    if (byId_[static_cast<std::size_t>(id)])
        throw StoreError("There is already a codec for TypeId " + std::to_string(id) + ".");
    if (byType_.count(codec->recordType()))
        throw StoreError("There is already a codec for the class " + typeName(codec->recordType()) + ".");
    byType_[codec->recordType()] = codec.get();
    byId_[static_cast<std::size_t>(id)] = std::move(codec);
}

const RecordCodec* TypeRegistry::byTypeId(int typeId) const {
    return typeId >= 0 && typeId < kTypeIds ? byId_[static_cast<std::size_t>(typeId)].get() : nullptr;
}

const RecordCodec* TypeRegistry::byType(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

std::string typeName(std::type_index type) {
    int status = 0;
    // The demangler allocates its result with malloc, hence the copy and the free; on failure the
    // mangled name serves.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

}  // namespace tuvek::store
