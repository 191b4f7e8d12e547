#pragma once

// Benches that time a screen: an app context with its home in a folder of
// the bench's and no network, and showing a widget until it has painted.

#include "platform/netProbe.h"
#include "states/appContext.h"

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QWidget>

#include <memory>

namespace tuvek::bench {

// The network is never reachable: no posting pass runs during a measure.
class OfflineProbe final : public NetProbe {
public:
    QCoro::Task<bool> reachable() override { co_return false; }
};

inline AppOptions offlineAppOptions(const QString& dir) {
    AppOptions o;
    o.dataDir = dir + QStringLiteral("/data");
    o.documentsDir = dir + QStringLiteral("/Documents");
    o.downloadsDir = dir + QStringLiteral("/Downloads");
    o.probe = std::make_shared<OfflineProbe>();
    return o;
}

inline void showUntilPainted(QWidget& widget, QWidget* watched) {
    struct PaintWatch : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) painted = true;
            return false;
        }
    } watch;
    watched->installEventFilter(&watch);
    widget.show();
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    watched->removeEventFilter(&watch);
}

}  // namespace tuvek::bench
