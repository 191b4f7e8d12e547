#pragma once

// The 15-second network probe: keeps the online and address-mismatch flags the
// home frame shows, and starts a posting pass on every probe.

#include <QObject>
#include <QString>
#include <QPointer>

#include <QCoro/QCoroTask>

#include "runtime/service.h"
#include "runtime/workTracker.h"

#include <chrono>
#include <memory>

namespace tuvek {

namespace store {
class Store;
}
class InvoiceStateProvider;
class Logs;
class NetInfo;
class NetProbe;
class PeriodicTimer;

// As a service: stop() stops the probe timer for good; whenIdle() awaits the
// probe in flight.
class ConnectivityStateProvider : public QObject, public Service {
    Q_OBJECT
public:
    // `period`: the build's TUVEK_PROBE_SECONDS (15 by default), kept by `timer`.
    ConnectivityStateProvider(store::Store& store, InvoiceStateProvider& invoices, NetProbe& probe,
                              const NetInfo& netInfo, Logs& logs, std::chrono::seconds period,
                              std::unique_ptr<PeriodicTimer> timer, QObject* parent = nullptr);
    ~ConnectivityStateProvider() override;

    bool online() const { return online_; }
    bool ipMismatch() const { return ipMismatch_; }
    bool checkLocalIP() const { return checkLocalIP_; }

    // Starts the periodic probe. Calling it again keeps the one timer; after
    // stop() it starts nothing.
    void startListener();
    bool isListening() const;

    // One probe, as a tick runs it (none after stop()). Never throws.
    QCoro::Task<void> hasNetwork();

    void stop() override;
    QCoro::Task<bool> whenIdle(std::chrono::milliseconds limit) override;

Q_SIGNALS:
    void changed();

private:
    store::Store& store_;
    InvoiceStateProvider& invoices_;
    NetProbe& probe_;
    const NetInfo& netInfo_;
    Logs& logs_;
    std::chrono::seconds period_;
    std::unique_ptr<PeriodicTimer> timer_;
    bool online_ = true;
    bool checkLocalIP_ = false;
    bool ipMismatch_ = false;
    WorkTracker work_;  // probes in flight
};

// The machine's local address as the address check uses it: the second IPv4
// address listed, or "" when fewer than two are listed.
QString getLocalIP(const NetInfo& netInfo);

}  // namespace tuvek
