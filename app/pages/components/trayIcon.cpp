/*
 * Turns menu entries and icon clicks into calls of three handlers: show, hide and exit. The menu
 * is built in every case, the icon only where a tray is available, so the actions work without
 * one. windowTrayIcon supplies the handlers that act on the main window and the application's
 * exit.
 */
#include "pages/components/trayIcon.h"

#include "pages/mainWindow.h"
#include "theme/theme.h"

#include <QAction>
#include <QDebug>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tuvek {

TrayIcon::TrayIcon(Handlers handlers, bool trayAvailable, bool logEvents, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)), logEvents_(logEvents), menu_(std::make_unique<QMenu>()) {
    setObjectName(QStringLiteral("trayIcon"));
    menu_->setObjectName(QStringLiteral("trayMenu"));
    show_ = menu_->addAction(QStringLiteral("Show"));
    show_->setObjectName(QStringLiteral("trayShow"));
    hide_ = menu_->addAction(QStringLiteral("Hide"));
    hide_->setObjectName(QStringLiteral("trayHide"));
    exit_ = menu_->addAction(QStringLiteral("Exit"));
    exit_->setObjectName(QStringLiteral("trayExit"));
    // A handler left empty makes its menu entry do nothing; calling an empty std::function would
    // throw.
    connect(show_, &QAction::triggered, this, [this] {
        if (handlers_.show) handlers_.show();
    });
    connect(hide_, &QAction::triggered, this, [this] {
        if (handlers_.hide) handlers_.hide();
    });
    connect(exit_, &QAction::triggered, this, [this] {
        if (handlers_.exit) handlers_.exit();
    });
    if (trayAvailable) {
        icon_ = new QSystemTrayIcon(theme::trayIcon(), this);
        // setContextMenu does not take ownership, so menu_ must outlive the icon.
        icon_->setContextMenu(menu_.get());
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            switch (reason) {
            case QSystemTrayIcon::Trigger:
                logEvent("click");
                onClick();
                break;
            case QSystemTrayIcon::Context:
                logEvent("right-click");
                break;  // the context menu opens by itself
            case QSystemTrayIcon::DoubleClick:
                logEvent("double-click");
                break;
            case QSystemTrayIcon::MiddleClick:
                logEvent("middle-click");
                break;
            case QSystemTrayIcon::Unknown:
                break;
            }
        });
        icon_->show();
    }
}

TrayIcon::~TrayIcon() {
    // The icon goes before the menu it shows.
    if (icon_) icon_->hide();
    // Deleted here although it is a child: QObject's destructor would get to it only after the
    // member menu_ is gone. Without a tray icon_ is null and the delete does nothing.
    delete icon_;
}

void TrayIcon::onClick() {
    if (handlers_.show) handlers_.show();
}

void TrayIcon::logEvent(const char* name) const {
    if (logEvents_) qDebug().noquote() << "eventName:" << name;
}

TrayIcon* windowTrayIcon(const TrayServices& services, bool logEvents, QObject* parent) {
    // The lambdas capture the window's address rather than `services`, which need not live as long
    // as they do.
    MainWindow* window = &services.window;
    TrayIcon::Handlers handlers;
    handlers.show = [window] { window->bringBack(); };
    handlers.hide = [window] { window->hide(); };
    handlers.exit = services.exitApp;
    return new TrayIcon(std::move(handlers), services.trayAvailable, logEvents, parent);
}

}  // namespace tuvek
