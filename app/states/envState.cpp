/*
 * Resolves the stored environment name to a base URL and key on each call, caching nothing, so a
 * choice written by addENV() counts from the next getURL().
 */
#include "states/envState.h"

#include "models/boxNames.h"
#include "store/store.h"

namespace tuvek {

EnvState::EnvState(store::Store& store, EnvSettings settings, QObject* parent)
    : QObject(parent), store_(store), settings_(std::move(settings)) {}

EnvConfig EnvState::getURL() const {
    const store::Value* first = store_.openBox(boxes::kEnv).first();
    if (!first) throw NoEnvironmentError();
    const auto env = first->record<ENV>();
    const std::string name = env && env->environment ? *env->environment : std::string();
    auto q = [](const std::string& s) { return QString::fromStdString(s); };
    // The match is exact: "sandbox", like a record without a name, falls through to the production
    // settings labelled "default".
    if (name == "SandBox") return {q(settings_.sandboxBaseUrl), q(settings_.sandboxApiKey), QStringLiteral("SandBox")};
    return {q(settings_.productionBaseUrl), q(settings_.productionApiKey),
            name == "Production" ? QStringLiteral("Production") : QStringLiteral("default")};
}

void EnvState::addENV(const QString& environment) {
    auto& box = store_.openBox(boxes::kEnv);
    auto env = box.getRecord<ENV>(0);
    // Only a missing record is built from the settings; an existing one keeps its other fields.
    if (!env) env = std::make_shared<ENV>(settings_);
    env->environment = environment.toStdString();
    box.put(0, store::Value(env));
    environmentCheck();
}

void EnvState::environmentCheck() {
    // An empty box still notifies; any other exception passes to the caller and skips the signal.
    try {
        (void)getURL();
    } catch (const NoEnvironmentError&) {
    }
    Q_EMIT changed();
}

}  // namespace tuvek
