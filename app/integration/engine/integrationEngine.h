#pragma once

// The integration engine's one face. main makes one IntegrationEngine over the
// engine's services before the screens, hands the screens its narrow
// IntegrationControl, and stops it with the other services at exit. Starting,
// restarting and stopping the configured connector all go through it; each
// start is a ThirdPartyIntegration (the dispatcher) on the one
// IntegrationTimer.
//
// Threading: the event-loop thread.

#include "integration/engine/runContext.h"
#include "runtime/service.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <string>

namespace tuvek {

// What the screens ask of the engine: the home frame's start, and the
// configuration page's restart, "Cancel" and connection test.
class IntegrationControl {
public:
    // The home frame's start, once per frame: the connector of the stored
    // record, unless none is stored, its system is "none" or its direction is
    // outbound (shouldStartIntegration). Returns whether it started one. A
    // start that fails is recorded in the record's failedFetches.
    virtual bool start() = 0;
    // After a save of the settings: stops the schedule and, unless the stored
    // record is outbound, starts its connector and adds a ConfigHistory of it.
    // Returns whether it started one.
    virtual bool restart() = 0;
    // "Cancel": stops the polling schedule; runs in flight go on, and a later
    // start or restart schedules again.
    virtual void stopSchedule() = 0;
    // Where the database bridge on this machine listens
    // ("http://127.0.0.1:<port>"): the configuration page's connection test
    // goes where the connectors' queries go.
    virtual std::string bridgeAddress() const = 0;
    // How far every source's window reaches back (TUVEK_SOURCE_LOOK_BACK_SECONDS):
    // a save that starts a source afresh reads back that far.
    virtual std::int64_t lookBackMicros() const = 0;

protected:
    ~IntegrationControl() = default;
};

// The home frame's rule: a record whose system is not "none" and whose
// direction is not outbound (absent counts as inbound).
bool shouldStartIntegration(const ThirdPartyConfig* config);

// As a Service: stop() ends the schedule for good (a later start, restart or
// tick starts nothing); whenIdle() awaits the runs in flight.
class IntegrationEngine final : public IntegrationControl, public Service {
public:
    // Over the engine's services (main's, or a test's); they must outlive
    // every run, so main stops the engine and awaits its idle before they go.
    explicit IntegrationEngine(ServicesPtr services);

    bool start() override;
    bool restart() override;
    void stopSchedule() override;
    std::string bridgeAddress() const override;
    std::int64_t lookBackMicros() const override;

    void stop() override;
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit) override;

    const ServicesPtr& services() const { return services_; }

private:
    ServicesPtr services_;
};

}  // namespace tuvek
