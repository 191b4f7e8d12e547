/*
 * Copies the build's addresses and keys for both environments into the settings an ENV carries,
 * and declares environment as ENV's one stored field.
 */
#include "models/env.h"

namespace tuvek {

EnvSettings EnvSettings::from(const BuildSettings& build) {
    return {build.sandboxBaseUrl, build.sandboxApiKey, build.productionBaseUrl, build.productionApiKey};
}

ENV::ENV(EnvSettings settings) : settings(std::move(settings)) {}

ENVAdapter::ENVAdapter()
    : TableCodec(kTypeId, "ENV",
                 {
                     field(0, "environment", &ENV::environment),
                 }) {}

}  // namespace tuvek
