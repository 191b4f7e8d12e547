#pragma once

// The tray icon with its menu "Show", "Hide", "Exit". The menu exists even
// where the desktop has no tray (offscreen, some desktops), so its actions can
// still be triggered; the icon itself is shown only where there is a tray.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tuvek {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> show;
        std::function<void()> hide;
        std::function<void()> exit;
    };

    // `logEvents`: write each event's name to the debug console.
    TrayIcon(Handlers handlers, bool trayAvailable, bool logEvents, QObject* parent = nullptr);
    ~TrayIcon() override;

    QMenu* menu() const { return menu_.get(); }
    QAction* showAction() const { return show_; }
    QAction* hideAction() const { return hide_; }
    QAction* exitAction() const { return exit_; }
    bool iconShown() const { return icon_ != nullptr; }

    // An icon click shows the window; the context menu pops up by itself.
    void onClick();

private:
    void logEvent(const char* name) const;

    Handlers handlers_;
    bool logEvents_;
    std::unique_ptr<QMenu> menu_;
    QAction* show_;
    QAction* hide_;
    QAction* exit_;
    QSystemTrayIcon* icon_ = nullptr;
};

class MainWindow;

// What a frame's tray works with; all of it outlives the frame.
struct TrayServices {
    MainWindow& window;
    std::function<void()> exitApp;  // the menu's "Exit"
    bool trayAvailable = false;     // whether the desktop shows tray icons
};

// The main window's tray: "Show" brings the window back, "Hide" hides it,
// "Exit" is the shell's exit.
TrayIcon* windowTrayIcon(const TrayServices& services, bool logEvents, QObject* parent);

}  // namespace tuvek
