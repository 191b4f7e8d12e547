#pragma once

// Benches that time a screen: show a widget and run the event loop until a
// given widget of it has painted once.

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace tuvek::bench {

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
