#pragma once

// Counts the connector runs in flight, so shutdown and tests can wait until
// every fire-and-forget run has ended.

#include <QObject>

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
    // Runs the event loop until no run is in flight, for at most `timeout`.
    // Returns false when runs are still in flight then.
    bool waitForIdle(std::chrono::milliseconds timeout);

Q_SIGNALS:
    // From the event loop, after the last run in flight has ended.
    void idle();

private:
    void end();
    int running_ = 0;
};

}  // namespace tuvek
