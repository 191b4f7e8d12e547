#pragma once

// The root of the screens: owns the one main window, the home page state and
// the developer tap count, and shows the first screen.
//
// main makes the AppContext (boxes open, bridge started), the ApiServerProvider
// and the IntegrationEngine, then:
//
//     tuvek::AppRoot root(ctx, servers, engine);
//     root.start();
//     return app.exec();
//
// The referenced objects must outlive the root. Qt thread only.

// Qt first: moc cannot parse <concepts> unless Qt's headers came before it.
#include <QObject>

#include "services/checkUpdate.h"

#include <functional>
#include <memory>
#include <optional>

namespace tuvek {

class AppContext;
class Dialogs;
class EnableDev;
class IntakeSwitch;
class IntegrationControl;
class HomeStateProvider;
class MainWindow;
struct ScreenServices;

class AppRoot : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Whether the desktop shows tray icons; default QSystemTrayIcon::isSystemTrayAvailable.
        std::function<bool()> trayAvailable;
        // Ends the application once "Exit" has ended the bridge; default QCoreApplication::quit.
        std::function<void()> quit;
        // Where updates come from; default UpdateSettings::fromBuild(ctx.settings(), ctx.options().downloadsDir).
        std::optional<UpdateSettings> update;
        // Starts the downloaded installer; default detachedLauncher().
        Launcher launcher;
        // Loads the font into the application; tests may skip it. The style
        // sheet is the window's either way.
        bool installTheme = true;
        // Dialogs and file pickers; default real ones. Tests answer them in advance.
        std::shared_ptr<Dialogs> dialogs;
    };

    // `engine`: what the home frame and the configuration page ask of the
    // integration engine (the home frame starts the connector once).
    AppRoot(AppContext& ctx, IntakeSwitch& servers, IntegrationControl& engine);
    AppRoot(AppContext& ctx, IntakeSwitch& servers, IntegrationControl& engine, Options options);
    ~AppRoot() override;

    // Turns prevent-close on, shows the window (1024×600, centred) and the
    // first screen: the login page without a signed-in user; otherwise the
    // connectivity timer, the servers (listeners not told), the request log
    // trimmed when large, then the home frame.
    void start();

    MainWindow& window() const;
    HomeStateProvider& home() const;
    EnableDev& dev() const;
    ScreenServices& services() const;

    // The tray's "Exit": ends the bridge, then the application (the services
    // stop in order after the event loop). A stop signal asks the same.
    void exitApp();

private:
    void showStoreWarnings();
    void showStoreWarnings(const QStringList& warnings);
    void showLogin();
    void showHome();
    void loggedIn();

    AppContext& ctx_;
    IntakeSwitch& servers_;
    std::function<void()> quit_;
    std::unique_ptr<HomeStateProvider> home_;
    std::unique_ptr<EnableDev> dev_;
    std::shared_ptr<Dialogs> dialogs_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<ScreenServices> services_;
};

}  // namespace tuvek
