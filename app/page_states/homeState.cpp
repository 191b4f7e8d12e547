/*
 * Holds the home frame's flags and runs the update check and download as coroutines that may
 * finish after the frame is gone. Each run keeps its own share of the updater and watches the
 * frame through a QPointer, tested before members are touched again. A check stores the offer it
 * finds, and a later download takes its signature from that offer.
 */
#include "page_states/homeState.h"

#include "integration/engine/integrationEngine.h"
#include "page_states/enableDev.h"
#include "states/envState.h"

#include <QDebug>
#include <QPointer>

namespace tuvek {

HomeState::HomeState(HomeStateServices services, QObject* parent)
    : PageState(parent),
      updater_(std::make_shared<CheckForUpdate>(services.http, services.clock, std::move(services.update))),
      launcher_(std::move(services.launcher)), engine_(services.engine) {}

// The result is worked out in a local, so when getURL() throws the flag ends up false and
// changed() is still emitted.
void HomeState::environmentCheck(const EnvState& env) {
    bool sandBox = false;
    try {
        sandBox = env.getURL().environmentName == QLatin1String("SandBox");
    } catch (const std::exception& e) {
        qDebug().noquote() << "environmentCheck:" << e.what();
    }
    sandBox_ = sandBox;
    qDebug().noquote() << "DEV ENV::" << (sandBox ? "true" : "false");
    Q_EMIT changed();
}

// The flag falls before changed() goes out, so a slot that calls back in gets false.
bool HomeState::takeFirstDependencies() {
    if (!firstDependencies_) return false;
    firstDependencies_ = false;
    Q_EMIT changed();
    return true;
}

void HomeState::initThirdPartyIntegration() {
    try {
        engine_.start();
    } catch (const std::exception& e) {
        qDebug().noquote() << "initThirdPartyIntegration:" << e.what();
    }
}

// A QCoro task starts at once and runs on after its handle is dropped, so the caller gets control
// back at the first suspension.
void HomeState::checkForUpdate() { auto task = runCheck(); }

void HomeState::downloadUpdate() { auto task = runDownload(); }

QCoro::Task<void> HomeState::runCheck() {
    QPointer<HomeState> self(this);
    std::shared_ptr<CheckForUpdate> updater = updater_;
    QString answer;
    try {
        QCoro::Task<QString> checking = updater->check();
        answer = co_await checking;
    } catch (...) {
        // check() answers trouble with the default answer; nothing else can come.
        co_return;
    }
    if (!self) co_return;
    offer_ = updateOffer(answer);
    if (offer_) Q_EMIT updateOffered(updater->settings().currentVersion, offer_->version);
}

QCoro::Task<void> HomeState::runDownload() {
    QPointer<HomeState> self(this);
    std::shared_ptr<CheckForUpdate> updater = updater_;
    // Copied before the wait, like the launcher, so no member is read while the frame may be gone.
    // Without an offer the signature is empty.
    const QByteArray signature = offer_ ? offer_->signature : QByteArray();
    Launcher launcher = launcher_;
    setDownloading(true);
    // A throw leaves this value in place, so the download view closes and updateNotVerified() is
    // not emitted.
    UpdateOutcome outcome = UpdateOutcome::downloadFailed;
    try {
        QCoro::Task<UpdateOutcome> downloading = updater->downloadAndStart(signature, launcher);
        outcome = co_await downloading;
    } catch (const std::exception& e) {
        qDebug().noquote() << "downloadUpdate():" << e.what();
    } catch (...) {
        qDebug().noquote() << "downloadUpdate(): unknown error";
    }
    if (!self) co_return;
    setDownloading(false);
    if (outcome == UpdateOutcome::notVerified) Q_EMIT updateNotVerified();
}

std::optional<QString> networkStripText(bool online, bool ipMismatch) {
    if (!online) return QStringLiteral("System Offline, sync will be disabled");
    if (ipMismatch) return QStringLiteral("Local host address changed, Renter the host before starting sync");
    return std::nullopt;
}

// The result is a snapshot of the tap count, so the bar must ask again after a tap to show or hide
// the logs tab.
AppBarExtras appBarExtras(bool sandBox, const EnableDev& dev) {
    return AppBarExtras{dev.showsLogsTab(sandBox), sandBox};
}

bool tabMarked(HomePages tab, HomePages active) { return tab == active; }

}  // namespace tuvek
