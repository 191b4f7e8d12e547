#pragma once

// The stored choice of the authority's environment (box "ENV_STORE", key 0),
// with the build's settings for both environments beside it (never stored).

#include "models/recordCodec.h"
#include "runtime/buildSettings.h"

#include <optional>
#include <string>

namespace tuvek {

struct EnvSettings {
    std::string sandboxBaseUrl;
    std::string sandboxApiKey;
    std::string productionBaseUrl;
    std::string productionApiKey;

    // TUVEK_SANDBOX_BASE_URL, TUVEK_SANDBOX_API_KEY, TUVEK_PRODUCTION_BASE_URL, TUVEK_PRODUCTION_API_KEY.
    static EnvSettings from(const BuildSettings& build);
};

struct ENV : store::Record {
    std::optional<std::string> environment;  // "Production" or "SandBox"
    EnvSettings settings;

    ENV() = default;  // no settings: a read record carries none, EnvState holds them
    explicit ENV(EnvSettings settings);
};

// Reads build a fresh ENV (so without settings) and set only `environment`.
class ENVAdapter final : public TableCodec<ENV> {
public:
    static constexpr int kTypeId = 23;
    ENVAdapter();
};

}  // namespace tuvek
