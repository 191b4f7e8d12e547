#pragma once

// Where each connector's stored credentials live (RunContext::credentials,
// storeCredentials, signIn). Their token fields are stored protected (the codecs
// of models/accountingCredentials.h).

#include "models/accountingCredentials.h"
#include "models/boxNames.h"
#include "integration/engine/runContext.h"

namespace tuvek {

template <>
struct RecordSlot<QuickBookCredentials> {
    static constexpr const char* kBox = boxes::kQuickBookCred;
    static constexpr const char* kKey = "QuickBook";
};

template <>
struct RecordSlot<XeroCredentials> {
    static constexpr const char* kBox = boxes::kXeroCredentials;
    static constexpr const char* kKey = "XeroCredentials";
};

template <>
struct RecordSlot<ZohoBookCredentials> {
    static constexpr const char* kBox = boxes::kZohoBookCred;
    static constexpr const char* kKey = "ZohoBook";
};

}  // namespace tuvek
