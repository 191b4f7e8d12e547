#include "page_states/homeState.h"

#include "page_states/enableDev.h"
#include "states/envState.h"

#include <QDebug>

namespace tuvek {

void HomeState::setDownloading(bool on) {
    downloading_ = on;
    Q_EMIT changed();
}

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

bool HomeState::takeFirstDependencies() {
    if (!firstDependencies_) return false;
    firstDependencies_ = false;
    Q_EMIT changed();
    return true;
}

std::optional<QString> networkStripText(bool online, bool ipMismatch) {
    if (!online) return QStringLiteral("System Offline, sync will be disabled");
    if (ipMismatch) return QStringLiteral("Local host address changed, Renter the host before starting sync");
    return std::nullopt;
}

AppBarExtras appBarExtras(bool sandBox, const EnableDev& dev) {
    return AppBarExtras{dev.showsLogsTab(sandBox), sandBox};
}

bool tabMarked(HomePages tab, HomePages active) { return tab == active; }

}  // namespace tuvek
