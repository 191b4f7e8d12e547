#pragma once

// Registration of every record codec of the app (27), in the order start-up
// opens its boxes.

#include "models/recordCodec.h"

#include <span>
#include <string_view>

namespace tuvek {

struct StartupBox {
    std::string_view name;
    std::span<const int> typeIds;  // registered, in this order, just before the box opens
};

// The 14 boxes start-up opens, in order.
std::span<const StartupBox> startupBoxes();

// Registers the codec of one type number. Throws std::invalid_argument for a
// number without a record class, StoreError when it is registered already.
// `protector` protects credential fields; it must not be null.
void registerRecordCodec(store::TypeRegistry& registry, int typeId, const ProtectorPtr& protector);

// Registers all 27 codecs in start-up order.
void registerRecordCodecs(store::TypeRegistry& registry, const ProtectorPtr& protector);

}  // namespace tuvek
