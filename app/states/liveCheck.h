#pragma once

// The signed-in user's live check: a periodic GET of sync-tuvek whose failures
// go to the error log.

#include <QObject>

#include "runtime/service.h"
#include "runtime/workTracker.h"

#include <chrono>
#include <memory>

namespace tuvek {

namespace store {
class Store;
}
class AuthorityClient;
class Logs;
class PeriodicTimer;

// As a service: stop() stops the timer for good; whenIdle() awaits the check
// in flight.
class LiveCheck : public QObject, public Service {
    Q_OBJECT
public:
    // `period`: the build's TUVEK_LIVE_CHECK_SECONDS (1800 by default), kept by `timer`.
    LiveCheck(store::Store& store, AuthorityClient& authority, Logs& logs, std::chrono::seconds period,
              std::unique_ptr<PeriodicTimer> timer, QObject* parent = nullptr);
    ~LiveCheck() override;

    // Starts the periodic check (again: the one timer starts over). With
    // `dispose` the timer makes one more check and stops. Nothing after stop().
    void checkLiveMethod(bool dispose = false);

    // One check, as a tick runs it (for tests); `tick` is the tick count.
    // Nothing after stop().
    void runCheck(int tick, bool active);

    void stop() override;
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit) override;

private:
    store::Store& store_;
    AuthorityClient& authority_;
    Logs& logs_;
    std::chrono::seconds period_;
    std::unique_ptr<PeriodicTimer> timer_;
    WorkTracker work_;  // checks in flight
};

}  // namespace tuvek
