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
struct BuildSettings;
class Clock;
class ConnectivityStateProvider;
class CreateInvoice;
class Dialogs;
class EnableDev;
class EnvState;
class HomeStateProvider;
class HttpClient;
class IntakeSwitch;
class IntegrationControl;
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
    CreateInvoice& invoiceQueue;  // emptied from the log page
    UserStateProvider& users;
    QString downloadsDir;  // where the pages save documents
    // The integration engine: the home frame's start of the configured
    // connector, the configuration page's restart, "Cancel" and bridge test.
    IntegrationControl& engine;
    UpdateSettings update;           // where updates come from and what runs now
    Launcher launcher;               // starts the downloaded installer
    bool trayAvailable = false;      // whether the desktop shows tray icons
    std::function<void()> loggedIn;  // the login page's success: servers, timer, home frame
    std::function<void()> exitApp;   // the tray's "Exit"
    // Opens payment pages in the browser; null: the desktop's (tests set their own).
    std::shared_ptr<UrlLauncher> urls;
    const BuildSettings& settings;  // read once at start-up

    TrayServices tray() const { return {window, exitApp, trayAvailable}; }
};

}  // namespace tuvek
