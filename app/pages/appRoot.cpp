/*
 * Builds what the screens share, chooses the first page and brings the application to its end. The
 * constructor fills in missing options, makes the window, then gathers services, window and
 * callbacks into the ScreenServices bundle that the pages are built from. start() leads to the
 * login page or the home frame. Two callbacks in the bundle lead back here: one to loggedIn(),
 * which swaps the login page for the home frame, and one to exitApp(), which ends the bridge
 * before the event loop.
 */
#include "pages/appRoot.h"

#include "states/invoiceStateProvider.h"
#include "states/userStateProvider.h"

#include "page_states/enableDev.h"
#include "pages/dialogs.h"
#include "pages/home/homeFrame.h"
#include "pages/login/loginPage.h"
#include "pages/mainWindow.h"
#include "pages/screenServices.h"
#include "platform/bridgeProcess.h"
#include "services/requestLog.h"
#include "states/appContext.h"
#include "states/connectivityStateProvider.h"
#include "states/homeStateProvider.h"
#include "states/intakeSwitch.h"
#include "theme/theme.h"

#include <QPointer>
#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QSystemTrayIcon>

namespace tuvek {

namespace {

// Ends our own bridge child, then the application. Owns what it uses: the
// bridge belongs to the context, which outlives the event loop.
QCoro::Task<void> endBridgeThenQuit(BridgeProcess& bridge, std::function<void()> quit) {
    try {
        co_await bridge.kill();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Ending the bridge:" << e.what();
    }
    // Runs after a finished kill and also after one that threw a std::exception, so a bridge that
    // cannot be ended does not keep the application open.
    if (quit) quit();
}

}  // namespace

AppRoot::AppRoot(AppContext& ctx, IntakeSwitch& servers, IntegrationControl& engine)
    : AppRoot(ctx, servers, engine, Options{}) {}

// Each empty option gets its default before anything reads it. The order in the body matters: the
// bundle binds references to the home state, the tap count, the window and the dialogs, so all
// four must exist by then.
AppRoot::AppRoot(AppContext& ctx, IntakeSwitch& servers, IntegrationControl& engine, Options options)
    : ctx_(ctx), servers_(servers), home_(std::make_unique<HomeStateProvider>()),
      dev_(std::make_unique<EnableDev>()) {
    if (!options.trayAvailable) options.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!options.quit) options.quit = [] { QCoreApplication::quit(); };
    if (!options.launcher) options.launcher = detachedLauncher();
    // After this line the optional holds a value, so dereferencing it for the bundle below is
    // valid.
    if (!options.update) options.update = UpdateSettings::fromBuild(ctx_.settings(), ctx_.options().downloadsDir);
    if (!options.dialogs) options.dialogs = std::make_shared<WidgetDialogs>();
    quit_ = std::move(options.quit);
    dialogs_ = std::move(options.dialogs);
    // The font before the window: a widget made earlier keeps the old font
    // until the event loop runs, and the style sheet would fix it for good.
    if (options.installTheme)
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) theme::install(*app);
    window_ = std::make_unique<MainWindow>(options.trayAvailable);
    // The window's sheet reaches every page and dialog parented to it.
    window_->setStyleSheet(theme::styleSheet());
    // Filled by position, so the entries must stay in the order of the struct's fields. The window
    // was given the tray check as a function it can call; the bundle gets only the answer at this
    // moment. The two lambdas hold `this`, so the bundle must not be used after the root is gone.
    services_ = std::make_unique<ScreenServices>(ScreenServices{ctx_.store(),
                                                                ctx_.http(),
                                                                ctx_.clock(),
                                                                ctx_.env(),
                                                                ctx_.authority(),
                                                                ctx_.logs(),
                                                                ctx_.connectivity(),
                                                                servers_,
                                                                *home_,
                                                                *dev_,
                                                                *window_,
                                                                *dialogs_,
                                                                ctx_.invoices(),
                                                                ctx_.invoiceQueue(),
                                                                ctx_.users(),
                                                                ctx_.options().downloadsDir,
                                                                engine,
                                                                *options.update,
                                                                options.launcher,
                                                                options.trayAvailable(),
                                                                [this] { loggedIn(); },
                                                                [this] { exitApp(); },
                                                                nullptr,
                                                                ctx_.settings()});
}

// Members are destroyed in reverse order of declaration, which would take services_ before window_
// and leave the pages with dangling references. Hence the explicit reset.
AppRoot::~AppRoot() {
    // Pages first: they hold references to the services below.
    window_.reset();
}

MainWindow& AppRoot::window() const { return *window_; }
HomeStateProvider& AppRoot::home() const { return *home_; }
EnableDev& AppRoot::dev() const { return *dev_; }
ScreenServices& AppRoot::services() const { return *services_; }

void AppRoot::start() {
    // The window outlives its close button: only "Exit" ends the application.
    QApplication::setQuitOnLastWindowClosed(false);
    window_->setPreventClose(true);
    if (!ctx_.hasSignedInUser()) {
        showLogin();
    } else {
        ctx_.connectivity().startListener();
        servers_.startServer(true);
        // Trimming the log is a convenience: a std::exception here is logged and the home frame
        // still opens.
        try {
            ctx_.requestLog().clearIfLarge();
        } catch (const std::exception& e) {
            qWarning().noquote() << "Request log:" << e.what();
        }
        showHome();
    }
    // The window is shown before the warnings, so that their box opens over a visible parent.
    window_->showCentred();
    showStoreWarnings();
    // The context outlives this root, so a warning may arrive after the root is destroyed. The
    // destructor resets the window, which clears the QPointer, and `this` is then left untouched.
    // Warnings that arrive later come one at a time, each in its own box.
    ctx_.onStoreWarning([this, window = QPointer<QWidget>(window_.get())](const QString& text) {
        if (window) showStoreWarnings(QStringList{text});
    });
}

// Boxes that could not open or were mended: said where the user looks, not
// only in the log (without "invoice" the intake quietly does not run).
void AppRoot::showStoreWarnings() { showStoreWarnings(ctx_.storeWarnings()); }

void AppRoot::showStoreWarnings(const QStringList& warnings) {
    if (warnings.isEmpty()) return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Stored data"),
                                QStringLiteral("Some stored data needs your attention."), QMessageBox::Ok,
                                window_.get());
    box->setObjectName(QStringLiteral("storeWarning"));
    box->setInformativeText(warnings.join(QStringLiteral("\n\n")));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so start() and the warning callback are not held up.
    // The box therefore lives on the heap and deletes itself on closing.
    box->open();
}

void AppRoot::showLogin() {
    const ScreenServices& s = *services_;
    // s.loggedIn is the callback bound to loggedIn() in the constructor; it is the login page's
    // way to the home frame.
    window_->setFrame(new LoginPage(LoginPageServices{{s.env, s.authority, s.store}, s.window, s.tray(), s.loggedIn}));
}

void AppRoot::showHome() { window_->setFrame(new HomeFrame(*services_)); }

// The path after a sign-in; start() takes its own path when a user is already signed in. home_
// lives as long as the root and may still name the page of an earlier home frame, so the dashboard
// is set before the new frame is built.
void AppRoot::loggedIn() {
    servers_.startServer();
    ctx_.connectivity().startListener();
    home_->setActivePage(HomePages::dashboard);
    showHome();
}

void AppRoot::exitApp() {
    // Must come before close(), which the window would otherwise refuse.
    window_->setPreventClose(false);
    // The coroutine starts running at the call, and dropping the task at the end of this method
    // does not cancel it. It has its own copy of quit_. Closing the window does not end the
    // application, because start() turned off quitting on the last closed window; the event loop
    // keeps running until the bridge is dealt with.
    auto ending = endBridgeThenQuit(ctx_.bridge(), quit_);
    window_->close();
}

}  // namespace tuvek
