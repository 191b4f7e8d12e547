#pragma once

// What the frames and pages are handed: the app's services and state objects,
// the one window, and the few actions of the shell itself. Everything here
// outlives every page.

#include "services/checkUpdate.h"

#include <functional>

namespace tuvek {

class AppContext;
class IntakeSwitch;
class EnableDev;
class HomeStateProvider;
class MainWindow;

struct ScreenServices {
    AppContext& ctx;
    IntakeSwitch& servers;
    HomeStateProvider& home;
    EnableDev& dev;
    MainWindow& window;
    // The engine's start of the configured connector (its home-frame rule);
    // empty: no connector is started.
    std::function<void()> initThirdPartyIntegration;
    UpdateSettings update;           // where updates come from and what runs now
    Launcher launcher;               // starts the downloaded installer
    bool trayAvailable = false;      // whether the desktop shows tray icons
    std::function<void()> loggedIn;  // the login page's success: servers, timer, home frame
    std::function<void()> exitApp;   // the tray's "Exit"
    // The configuration page's save: stops the timer and, for an inbound
    // record, starts the engine again and records the history. Empty: nothing.
    std::function<void()> restartIntegration;
    std::function<void()> stopIntegration;  // "Cancel": the polling stops
};

}  // namespace tuvek
