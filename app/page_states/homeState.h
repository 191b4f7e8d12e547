#pragma once

// What the home frame decides, apart from its widgets: the SandBox flag, the
// downloading flag, the one start of the connector, the warning strip and
// which extras the top bar shows.

#include "states/homeStateProvider.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tuvek {

class EnableDev;
class EnvState;

class HomeState : public QObject {
    Q_OBJECT
public:
    explicit HomeState(QObject* parent = nullptr) : QObject(parent) {}

    bool sandBox() const { return sandBox_; }
    bool downloading() const { return downloading_; }
    void setDownloading(bool on);

    // The SandBox flag from the stored environment (off while none is stored).
    void environmentCheck(const EnvState& env);

    // True the first time only: the connector is started once per frame.
    bool takeFirstDependencies();

Q_SIGNALS:
    void changed();

private:
    bool downloading_ = false;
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
