/*
 * Carries out the engine's requests on the services it was given. Each start reads the current
 * configuration and hands it to a ThirdPartyIntegration that lasts only for that call, while the
 * timer and the runs stay in the shared services.
 */
#include "integration/engine/integrationEngine.h"

#include "integration/engine/thirdPartyIntegration.h"

#include <QDebug>

#include <exception>

namespace tuvek {

bool shouldStartIntegration(const ThirdPartyConfig* config) {
    return config && config->integrationSystem != "none" && !config->isIntegrationOutBound.value_or(false);
}

IntegrationEngine::IntegrationEngine(ServicesPtr services) : services_(std::move(services)) {}

bool IntegrationEngine::start() {
    auto config = services_->configs.current();
    if (!shouldStartIntegration(config.get())) return false;
    ThirdPartyIntegration(services_, std::move(config)).start();
    return true;
}

bool IntegrationEngine::restart() {
    // Comes before the checks, so the old schedule ends even when the new record starts nothing.
    services_->timer.stopTimer();
    auto config = services_->configs.current();
    // A system of "none" passes here, unlike in start().
    if (!config || config->isIntegrationOutBound.value_or(false)) return false;
    ThirdPartyIntegration(services_, config).start();
    // The connector has been started by now, so a failed history entry is only logged and the
    // result stays true.
    try {
        services_->configs.addHistory(services_->clock.now(), *config);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Configuration history not stored:" << e.what();
    }
    return true;
}

void IntegrationEngine::stopSchedule() { services_->timer.stopTimer(); }

std::string IntegrationEngine::bridgeAddress() const { return services_->bridgeAddress; }

std::int64_t IntegrationEngine::lookBackMicros() const { return services_->lookBackMicros(); }

void IntegrationEngine::stop() {
    services_->runs.stop();
    services_->timer.stopTimer();
}

QCoro::Task<bool> IntegrationEngine::whenIdle(std::chrono::milliseconds limit) {
    return services_->runs.whenIdle(limit);
}

}  // namespace tuvek
