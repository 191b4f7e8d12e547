#pragma once

// The local intake servers as the screens see them: on or off, and a signal
// when that changes. The servers library implements it, so the screens need
// not link it.

#include <QObject>

namespace tuvek {

class IntakeSwitch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isRunning() const = 0;
    // When not running, starts the servers; then notifies listeners unless `skipListener`.
    virtual void startServer(bool skipListener = false) = 0;
    // When running, stops the servers; then notifies listeners.
    virtual void stopServer() = 0;

signals:
    void changed();
};

}  // namespace tuvek
