#pragma once

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C, a closed terminal)
// as a Qt signal on the event loop, so the app can stop in order as the tray's
// "Exit" does instead of dying where it stands. The handler only writes the
// signal's number to a pipe; a QSocketNotifier reads it on the loop.
//
// One at a time per process. Event-loop thread.

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tuvek {

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; throws std::runtime_error when they cannot be.
    explicit StopSignals(QObject* parent = nullptr);
    // Puts the default handlers back.
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first stop signal received; 0 while none was.
    int received() const { return received_; }
    // The exit status that says the app stopped on `signal`, as a shell
    // reports a process ended by it: 128 + its number.
    static int exitStatus(int signal) { return 128 + signal; }

Q_SIGNALS:
    // Once, for the first signal: the app should stop now.
    void stopAsked(int signal);

private:
    void readPipe();
    void release();  // the default handlers back, the pipe closed

    std::unique_ptr<QSocketNotifier> notifier_;
    int received_ = 0;
};

}  // namespace tuvek
