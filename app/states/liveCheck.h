#pragma once

// The signed-in user's live check: a periodic GET of sync-tuvek whose failures
// go to the error log.

#include <QObject>

#include <chrono>
#include <memory>

namespace tuvek {

namespace store {
class Store;
}
class AuthorityClient;
class Logs;
class PeriodicTimer;

class LiveCheck : public QObject {
    Q_OBJECT
public:
    // `period`: the build's TUVEK_LIVE_CHECK_SECONDS (1800 by default), kept by `timer`.
    LiveCheck(store::Store& store, AuthorityClient& authority, Logs& logs, std::chrono::seconds period,
              std::unique_ptr<PeriodicTimer> timer, QObject* parent = nullptr);
    ~LiveCheck() override;

    // Starts the periodic check (again: the one timer starts over). With
    // `dispose` the timer makes one more check and stops.
    void checkLiveMethod(bool dispose = false);

    // One check, as a tick runs it (for tests); `tick` is the tick count.
    void runCheck(int tick, bool active);

private:
    store::Store& store_;
    AuthorityClient& authority_;
    Logs& logs_;
    std::chrono::seconds period_;
    std::unique_ptr<PeriodicTimer> timer_;
};

}  // namespace tuvek
