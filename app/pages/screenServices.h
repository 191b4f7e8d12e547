#pragma once

// What the home frame and its pages are handed: the typed services and state
// objects they use (never the whole AppContext), the one window, the dialogs
// seam and the few actions of the shell itself. Everything here outlives
// every page.

#include "pages/components/trayIcon.h"
#include "services/checkUpdate.h"

#include <QString>

#include <functional>
#include <memory>

namespace tuvek {

class AuthorityClient;
class BuildSettings;
class Clock;
class ConnectivityStateProvider;
class Dialogs;
class EnableDev;
class EnvState;
class HomeStateProvider;
class HttpClient;
class IntakeSwitch;
class InvoiceStateProvider;
class Logs;
class MainWindow;
class UrlLauncher;
class UserStateProvider;
namespace store {
class Store;
}

struct ScreenServices {
    store::Store& store;
    HttpClient& http;
    const Clock& clock;
    EnvState& env;
    AuthorityClient& authority;
    Logs& logs;
    ConnectivityStateProvider& connectivity;
    IntakeSwitch& servers;
    HomeStateProvider& home;
    EnableDev& dev;
    MainWindow& window;
    Dialogs& dialogs;
    InvoiceStateProvider& invoices;
    UserStateProvider& users;
    QString downloadsDir;  // where the pages save documents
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
    QString bridgeAddress;  // the database bridge on this machine
    // Opens payment pages in the browser; null: the desktop's (tests set their own).
    std::shared_ptr<UrlLauncher> urls;
    const BuildSettings& settings;  // read once at start-up

    TrayServices tray() const { return {window, exitApp, trayAvailable}; }
};

}  // namespace tuvek
