#pragma once

// Counts the connector runs in flight, so shutdown and tests can wait until
// every fire-and-forget run has ended.

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace tuvek {

class RunTracker : public QObject {
    Q_OBJECT
public:
    // A token for one run; the run holds it until it ends. The tracker must
    // outlive every token (the engine's services own both).
    std::shared_ptr<void> begin();
    int running() const { return running_; }
    // Completes once no run is in flight, or after `limit`; true when none is.
    // The tracker must outlive the wait.
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit);

Q_SIGNALS:
    // From the event loop, after the last run in flight has ended.
    void idle();

private:
    void end();
    int running_ = 0;
};

}  // namespace tuvek
