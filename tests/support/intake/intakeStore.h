#pragma once

// The on-disk store the intake servers need, shared by the intake tests and
// the intake benchmark (so it stays free of gtest).

#include "models/recordCodecs.h"
#include "platform/protector.h"
#include "runtime/storeRuntime.h"
#include "store/store.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tuvek::testing {

// A store in `folder` with the boxes "user_auth", "invoice", "invoiceNo" and
// "user" open; records are protected with a key of `keyByte` repeated.
inline std::unique_ptr<store::Store> openIntakeStore(const std::string& folder, std::uint8_t keyByte) {
    store::StoreOptions options;
    options.console = [](std::string_view) {};
    auto store = std::make_unique<store::Store>(folder, qtExecutor(), options);
    std::array<std::uint8_t, platform::AesGcmProtector::kKeyBytes> key{};
    key.fill(keyByte);
    registerRecordCodecs(store->registry(), std::make_shared<platform::AesGcmProtector>(key));
    for (const char* name : {"user_auth", "invoice", "invoiceNo", "user"}) store->openBox(name);
    return store;
}

}  // namespace tuvek::testing
