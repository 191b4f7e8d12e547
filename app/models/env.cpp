#include "models/env.h"

#include "runtime/buildSettings.h"

namespace tuvek {

EnvSettings EnvSettings::fromBuild() {
    return {buildSetting("TUVEK_SANDBOX_BASE_URL"), buildSetting("TUVEK_SANDBOX_API_KEY"),
            buildSetting("TUVEK_PRODUCTION_BASE_URL"), buildSetting("TUVEK_PRODUCTION_API_KEY")};
}

ENV::ENV() : settings(EnvSettings::fromBuild()) {}

ENV::ENV(EnvSettings settings) : settings(std::move(settings)) {}

ENVAdapter::ENVAdapter()
    : TableCodec(kTypeId, "ENV",
                 {
                     field(0, "environment", &ENV::environment),
                 }) {}

}  // namespace tuvek
