#pragma once

// The database bridge runs as our own child process (in place of starting
// database.exe and ending it with "taskkill /F /IM database.exe"): it is ended
// by its handle, never by name, and dies with the app on every exit path.

#include <QObject>
#include <QProcess>
#include <QString>

#include <QCoro/QCoroTask>

#include "runtime/service.h"
#include "runtime/workTracker.h"

#include <memory>

namespace tuvek {

// As a service: stop() ends the bridge (as kill() does) and keeps it from
// starting again; whenIdle() completes once the bridge is not running and no
// ending of it is under way.
class BridgeProcess : public QObject, public Service {
    Q_OBJECT
public:
    // `program`: the bridge executable (beside the app); `port`: its PORT.
    BridgeProcess(QString program, QString port, QObject* parent = nullptr);
    ~BridgeProcess() override;

    // Starts the bridge without waiting for it. Its output is passed on to our
    // stdout as it arrives; when it ends, " :: Started :: " and its process id
    // are printed. A bridge that cannot start is not reported. Nothing after
    // stop().
    void start();
    // Ends the bridge (terminate, then kill after a short wait) and completes
    // once it has ended. Does nothing when it is not running.
    QCoro::Task<void> kill();

    void stop() override;
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit) override { return work_.whenIdle(limit); }

    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    qint64 processId() const { return pid_ ? pid_ : process_.processId(); }

private:
    QString program_;
    QString port_;
    QProcess process_;
    qint64 pid_ = 0;
    WorkTracker work_;              // the child while it runs, and an ending under way
    std::shared_ptr<void> running_;  // held while the child is starting or running
};

}  // namespace tuvek
