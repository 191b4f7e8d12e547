#pragma once

// Counts a service's work in flight (fire-and-forget coroutines, a shutdown, a
// child process), so its whenIdle() can wait until all of it has ended, and
// keeps its stopped flag.
//
// Threading: the event-loop thread.

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace tuvek {

class WorkTracker : public QObject {
    Q_OBJECT
public:
    // A token for one piece of work; the work holds it until it ends. A token
    // may outlive the tracker (a frame that resumes after its owner has gone).
    std::shared_ptr<void> begin();
    int running() const { return running_; }

    // The owner starts no new work from now on; it checks stopped() first.
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // Completes once no work is in flight, or after `limit`; true when none
    // is. The tracker must outlive the wait.
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit);

Q_SIGNALS:
    // From the event loop, after the last piece of work in flight has ended.
    void idle();

private:
    void end();
    int running_ = 0;
    bool stopped_ = false;
};

}  // namespace tuvek
