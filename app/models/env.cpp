#include "models/env.h"

namespace tuvek {

EnvSettings EnvSettings::from(const BuildSettings& build) {
    return {build.get("TUVEK_SANDBOX_BASE_URL"), build.get("TUVEK_SANDBOX_API_KEY"),
            build.get("TUVEK_PRODUCTION_BASE_URL"), build.get("TUVEK_PRODUCTION_API_KEY")};
}

ENV::ENV(EnvSettings settings) : settings(std::move(settings)) {}

ENVAdapter::ENVAdapter()
    : TableCodec(kTypeId, "ENV",
                 {
                     field(0, "environment", &ENV::environment),
                 }) {}

}  // namespace tuvek
