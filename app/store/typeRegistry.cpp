#include "store/typeRegistry.h"

#include "store/frameFormat.h"
#include "store/storeError.h"

#include <cxxabi.h>

#include <cstdlib>

namespace tuvek::store {

RecordCodec::~RecordCodec() = default;

void TypeRegistry::registerCodec(std::unique_ptr<RecordCodec> codec) {
    const int id = codec->typeId();
    if (id < 0 || id > format::kMaxTypeId) throw StoreError("TypeId " + std::to_string(id) + " not allowed.");
    if (byId_.count(id))
        throw StoreError("There is already a codec for TypeId " + std::to_string(id) + ".");
    if (byType_.count(codec->recordType()))
        throw StoreError("There is already a codec for the class " + typeName(codec->recordType()) + ".");
    byType_[codec->recordType()] = codec.get();
    byId_[id] = std::move(codec);
}

const RecordCodec* TypeRegistry::byTypeId(int typeId) const {
    auto it = byId_.find(typeId);
    return it == byId_.end() ? nullptr : it->second.get();
}

const RecordCodec* TypeRegistry::byType(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

std::string typeName(std::type_index type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

}  // namespace tuvek::store
