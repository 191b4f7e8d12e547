#pragma once

// What the home frame decides and runs, apart from its widgets: the SandBox
// flag, the update check and download (published as downloading() and the
// signals below), the one start of the connector, the warning strip and which
// extras the top bar shows.

#include "page_states/pageState.h"
#include "services/checkUpdate.h"
#include "states/homeStateProvider.h"

#include <QString>

#include <memory>
#include <optional>

namespace tuvek {

class Clock;
class EnableDev;
class EnvState;
class HttpClient;
class IntegrationControl;

// What the home state uses; all of it outlives the frame.
struct HomeStateServices {
    HttpClient& http;
    const Clock& clock;
    UpdateSettings update;
    Launcher launcher;
    IntegrationControl& engine;
};

class HomeState : public PageState {
    Q_OBJECT
public:
    explicit HomeState(HomeStateServices services, QObject* parent = nullptr);

    bool sandBox() const { return sandBox_; }
    // An update downloads (the frame shows the download view meanwhile).
    bool downloading() const { return loading(); }
    void setDownloading(bool on) { setLoading(on); }

    // The SandBox flag from the stored environment (off while none is stored).
    void environmentCheck(const EnvState& env);

    // True the first time only: the connector is started once per frame.
    bool takeFirstDependencies();
    // Starts the connector of the stored settings through the engine, unless
    // they choose none or the outbound direction; never throws.
    void initThirdPartyIntegration();

    // The update check of the start; returns at once. Ends with
    // updateOffered() when the host offers a newer version, else quietly.
    void checkForUpdate();
    // "Update": download, verify and start the installer; returns at once,
    // downloading() meanwhile. Never fails; updateNotVerified() when the
    // installer failed its signature check.
    void downloadUpdate();

Q_SIGNALS:
    void updateOffered(const QString& currentVersion, const QString& version);
    void updateNotVerified();

private:
    QCoro::Task<void> runCheck();
    QCoro::Task<void> runDownload();

    // Shared with the runs in flight, which may outlast the frame.
    std::shared_ptr<CheckForUpdate> updater_;
    Launcher launcher_;
    IntegrationControl& engine_;
    std::optional<UpdateOffer> offer_;
    bool firstDependencies_ = true;
    bool sandBox_ = false;
};

// The red strip's text: offline first, then a changed host address; none when all is well.
std::optional<QString> networkStripText(bool online, bool ipMismatch);

// What the top bar shows beside the four tabs.
struct AppBarExtras {
    bool logsTab = false;
    bool serverChip = false;
};
AppBarExtras appBarExtras(bool sandBox, const EnableDev& dev);

// The page a tab stands for is marked while it is the active page.
bool tabMarked(HomePages tab, HomePages active);

}  // namespace tuvek
