#pragma once

// The one way a long-lived service that starts work of its own is ended:
// stop() so it starts nothing more, then await whenIdle() until what it had
// in flight has ended. main ends every service this way, in reverse order of
// start, before the objects their work uses are destroyed.
//
// Threading: the event-loop thread.

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <vector>

namespace tuvek {

class Service {
public:
    virtual ~Service() = default;

    // From now on the service starts no new work (its timers stop, its
    // triggers do nothing); work in flight is cut or left to end. Calling it
    // again does nothing.
    virtual void stop() = 0;

    // Completes once no work of the service is in flight, or after `limit`;
    // true when none is. The service must outlive the wait.
    virtual QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit) = 0;
};

// What is left until `deadline`, never less than nothing: the limit of the
// next wait when several share one.
std::chrono::milliseconds timeLeft(std::chrono::steady_clock::time_point deadline);

// Stops `services` one by one from the last to the first, awaiting each one's
// idle before stopping the one before it, so work of a later service that uses
// an earlier one (a run that uses the bridge) ends first. All share `limit`;
// once it has passed, `cut` is called (it should make what is in flight fail
// fast, e.g. abort network replies), and again after each stop from then on,
// and the rest share a second `limit`. True when every service became idle.
// The services must outlive the task.
QCoro::Task<bool> stopInReverse(std::vector<Service*> services, std::chrono::milliseconds limit,
                                std::function<void()> cut);

}  // namespace tuvek
