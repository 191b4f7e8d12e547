/*
 * Each timer tick runs one probe, turns its answer into the online flag and, unless something
 * throws on the way, asks the invoice provider for a posting pass. An offline tick makes the
 * address check due, and the next online tick with no posting under way carries it out once.
 * Listeners read the flags back on changed().
 */
#include "states/connectivityStateProvider.h"

#include "models/thirdPartyConfig.h"
#include "platform/netInfo.h"
#include "platform/netProbe.h"
#include "runtime/periodicTimer.h"
#include "services/logs.h"
#include "services/thirdPartyConfigStore.h"
#include "states/invoiceStateProvider.h"
#include "store/store.h"

#include <QDebug>

#include <cstdio>

namespace tuvek {

// Of [a, b, c] it returns b. An exception also ends in "", so the caller cannot tell it from a
// short list.
QString getLocalIP(const NetInfo& netInfo) {
    try {
        const QStringList addresses = netInfo.ipv4Addresses();
        if (addresses.isEmpty()) {
            std::printf("No IPv4 addresses found.\n");
            return {};
        }
        if (addresses.size() == 1) return {};
        std::printf("%s\n", addresses[1].toUtf8().constData());
        return addresses[1];
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return {};
    }
}

// A period of 0 or less becomes 1 second; 15 stays 15.
ConnectivityStateProvider::ConnectivityStateProvider(store::Store& store, InvoiceStateProvider& invoices,
                                                     NetProbe& probe, const NetInfo& netInfo, Logs& logs,
                                                     std::chrono::seconds period,
                                                     std::unique_ptr<PeriodicTimer> timer, QObject* parent)
    : QObject(parent),
      store_(store),
      invoices_(invoices),
      probe_(probe),
      netInfo_(netInfo),
      logs_(logs),
      period_(std::max(period, std::chrono::seconds(1))),
      timer_(std::move(timer)) {}

// Defined here, where PeriodicTimer is a complete type, as its unique_ptr needs.
ConnectivityStateProvider::~ConnectivityStateProvider() = default;

bool ConnectivityStateProvider::isListening() const { return timer_->isActive(); }

void ConnectivityStateProvider::startListener() {
    if (timer_->isActive() || work_.stopped()) return;  // one timer, however often the screens ask
    timer_->start(period_, [this] { hasNetwork(); });
}

// The tracker stops first: from then on startListener() and a late tick do nothing.
void ConnectivityStateProvider::stop() {
    work_.stop();
    timer_->stop();
}

QCoro::Task<bool> ConnectivityStateProvider::whenIdle(std::chrono::milliseconds limit) {
    return work_.whenIdle(limit);
}

QCoro::Task<void> ConnectivityStateProvider::hasNetwork() {
    if (work_.stopped()) co_return;
    const auto busy = work_.begin();
    // The provider may be destroyed during the await; the flags are touched afterwards only while
    // this is still set.
    QPointer<ConnectivityStateProvider> self(this);
    bool reachable = false;
    bool failed = false;
    QString failure;
    try {
        reachable = co_await probe_.reachable();
    } catch (const ProbeError& e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        // Not a ProbeError: the flags keep their last values and no pass is requested.
        if (self) Q_EMIT changed();
        co_return;
    }
    if (!self) co_return;
    if (failed) {
        logs_.createLog(failure, failure);
        online_ = false;
        checkLocalIP_ = true;
        qDebug() << "_checkLocalIP: true";
        Q_EMIT changed();
        co_return;
    }
    try {
        online_ = reachable;
        if (online_ && !invoices_.syncing()) {
            if (checkLocalIP_) {
                const QString ip = getLocalIP(netInfo_);
                if (const auto config = currentThirdPartyConfig(store_.openBox(ThirdPartyConfigStore::kBox))) {
                    const std::string& system = config->integrationSystem;
                    const bool onLocalNetwork = system.find("tally") != std::string::npos ||
                                                system.find("supaware") != std::string::npos ||
                                                system.find("odoov13") != std::string::npos;
                    // For other systems the last result stands. Every string contains an empty ip,
                    // so that reads as no mismatch; with an ip, a missing base URL reads as one.
                    if (onLocalNetwork)
                        ipMismatch_ = !QString::fromStdString(config->integrationBaseUrl.value_or("")).contains(ip);
                }
                // Not reached when opening the box throws, so the check stays due.
                checkLocalIP_ = false;
            }
        } else {
            // Also taken when online during a posting, which puts the check off to a later tick.
            checkLocalIP_ = true;
        }
        invoices_.requestPass();
    } catch (const std::exception& e) {
        qDebug() << "connectivity:" << e.what();
    }
    Q_EMIT changed();
}

}  // namespace tuvek
