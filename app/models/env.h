#pragma once

// The stored choice of the authority's environment (box "ENV_STORE", key 0),
// with the build's settings for both environments beside it (never stored).

#include "models/recordCodec.h"

#include <optional>
#include <string>

namespace tuvek {

struct EnvSettings {
    std::string sandboxBaseUrl;
    std::string sandboxApiKey;
    std::string productionBaseUrl;
    std::string productionApiKey;

    // The settings of the build (TUVEK_SANDBOX_BASE_URL, …; see buildSettings.h).
    static EnvSettings fromBuild();
};

struct ENV : store::Record {
    std::optional<std::string> environment;  // "Production" or "SandBox"
    EnvSettings settings;

    ENV();  // with the build's settings
    explicit ENV(EnvSettings settings);
};

// Reads build a fresh ENV (so with the build's settings) and set only `environment`.
class ENVAdapter final : public TableCodec<ENV> {
public:
    static constexpr int kTypeId = 23;
    ENVAdapter();
};

}  // namespace tuvek
