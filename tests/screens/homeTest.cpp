// The home frame: first screen, top bar, strips, page switching, tray, the
// connector's one start and the update offer.

#include "screensFixture.h"

#include "models/recordCodecs.h"
#include "page_states/enableDev.h"
#include "page_states/homeState.h"
#include "pages/components/appBar.h"
#include "pages/components/snackBar.h"
#include "pages/components/trayIcon.h"
#include "pages/components/updateDialog.h"
#include "pages/home/homeFrame.h"
#include "pages/login/loginPage.h"
#include "pages/mainWindow.h"
#include "platform/bridgeProcess.h"
#include "services/httpClient.h"
#include "services/logs.h"
#include "services/requestLog.h"
#include "states/connectivityStateProvider.h"
#include "states/envState.h"
#include "states/homeStateProvider.h"
#include "store/crc32.h"
#include "store/store.h"
#include "integration/engine/integrationEngine.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace tuvek::testing {
namespace {

// Runs the application root on top of a store, servers and engine supplied by the base fixture,
// then checks the widgets and states a user would meet. A typical test prepares the environment
// and the signed-in user, starts the root, acts by mouse clicks or state calls, and reads the
// result from children looked up by object name. The order of preparation matters, because the
// first frame is chosen when the root starts. Tests that damage box files take down root, servers
// and app in that order, change the files while nothing has them open, and build everything again.
class HomeTest : public ScreensFixture {
protected:
    // A signed-in user on `environment`, then the root started on the home frame.
    HomeFrame* startHome(const QString& environment = QStringLiteral("Production"), bool trayAvailable = true) {
        // The user and the environment must be in place before start(), since the root picks its
        // frame there. Without a signed-in user the frame is a LoginPage, the cast gives null and
        // the check below fails.
        signIn();
        app->env().addENV(environment);
        makeRoot(trayAvailable).start();
        auto* frame = qobject_cast<HomeFrame*>(root->window().frame());
        // An ASSERT macro returns without a value, so it cannot be used in a function that returns
        // a pointer. The failure is recorded here and callers stop themselves with their own
        // ASSERT_TRUE(frame).
        EXPECT_NE(frame, nullptr);
        return frame;
    }
    static QPushButton* tab(HomeFrame* frame, const char* page) {
        // Tab buttons carry the object name "tab_" plus the page name, so "users" finds
        // "tab_users". findChild gives null when there is no such button, which shown() counts as
        // not shown.
        return frame->findChild<QPushButton*>(QStringLiteral("tab_") + QString::fromLatin1(page));
    }
    // isHidden() asks about the widget's own hide flag, whereas isVisible() would also be false
    // when a parent or the window is not on screen.
    static bool shown(QWidget* w) { return w && !w->isHidden(); }
};

TEST_F(HomeTest, NoSignedInUserOpensTheLoginPageAndStartsNothing) {
    // The environment is set here as it is in the signed-in tests, so the absent user is the only
    // thing that keeps the servers, the connectivity listener and the connector from starting.
    app->env().addENV(QStringLiteral("Production"));
    makeRoot().start();
    EXPECT_TRUE(qobject_cast<LoginPage*>(root->window().frame()));
    EXPECT_FALSE(servers->isRunning());
    EXPECT_FALSE(app->connectivity().isListening());
    EXPECT_EQ(integrationStarts, 0);
}

TEST_F(HomeTest, ASignedInUserOpensTheHomeFrameWithTheServersRunning) {
    HomeFrame* frame = startHome();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(servers->isRunning());
    EXPECT_TRUE(app->connectivity().isListening());
    EXPECT_EQ(frame->page()->objectName(), QStringLiteral("page_dashboard"));
    EXPECT_TRUE(root->window().isVisible());
    // While preventClose() is true, closing the window hides it to the tray. The tray's exit
    // action clears it.
    EXPECT_TRUE(root->window().preventClose());
    EXPECT_EQ(integrationStarts, 1);
}

// A frame whose checksum holds but whose type byte no codec has: the box it is
// in cannot be opened.
QByteArray undecodableFrame() {
    // The last byte, 0d, is the type byte. Its value 13 is the number the warning text must name
    // in the test below.
    QByteArray frame = QByteArray::fromHex("0c0000000101780d");
    // The checksum covers the eight bytes present so far, so it has to be computed before the loop
    // appends anything.
    const std::uint32_t crc =
        store::crc32(reinterpret_cast<const std::uint8_t*>(frame.constData()), static_cast<std::size_t>(frame.size()));
    // The checksum is written with its lowest byte first: 0x11223344 would be appended as 44 33 22
    // 11.
    for (int i = 0; i < 4; ++i) frame.append(static_cast<char>(crc >> (8 * i)));
    return frame;
}

TEST_F(HomeTest, ABoxThatCannotOpenOrWasMendedIsShownWithWhatToDo) {
    // The root is built on references to the app and the servers, so it goes first and the app
    // last. With the app gone, the files can be replaced before the next makeApp() opens the
    // boxes.
    root.reset();
    servers.reset();
    app.reset();
    // "invoiceNo" (the queue needs it): a frame whose checksum holds but whose type byte is unknown.
    const QByteArray frame = undecodableFrame();
    // "lastinvoice": damage before a good frame (the deletion of key 0).
    const QByteArray damaged = QByteArray("\x01\x02\x03", 3) + QByteArray::fromHex("0d0000000000000000f9f34617");
    // File names are the box names in lower case, so box "invoiceNo" lives in invoiceno.hive. Each
    // QFile closes at the end of its round, which flushes the bytes before the app reads them.
    for (const auto& [file, bytes] : {std::pair{"invoiceno.hive", frame}, std::pair{"lastinvoice.hive", damaged}}) {
        QFile f(home.path() + QStringLiteral("/data/") + QLatin1String(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Two files are bad but the count is 1. A box that was mended is open and usable, so only the
    // one that cannot be opened is reported here.
    ASSERT_EQ(makeApp().size(), 1);
    makeServers();
    HomeFrame* frame0 = startHome();
    ASSERT_TRUE(frame0);
    EXPECT_TRUE(servers->restService().isListening());  // it answers, with an error
    auto* warning = root->window().findChild<QMessageBox*>(QStringLiteral("storeWarning"));
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->isVisible());
    const QString text = warning->informativeText();
    EXPECT_TRUE(text.contains(QStringLiteral("The record box \"invoiceNo\" cannot be opened: Cannot read, unknown typeId: 13.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("the invoice intake (REST and gRPC) answers every invoice with an error")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("move it out of that folder and restart the app")));
    // The three bytes are the 01 02 03 placed before the good frame. The frame after them is not
    // counted as damage.
    EXPECT_TRUE(text.contains(QStringLiteral("Box \"lastinvoice\" was damaged: 3 bytes in 1 place(s)")))
        << text.toStdString();
    // Both are in the error log too.
    std::string log;
    // All string entries are joined into one text, so the searches below depend neither on how
    // many entries there are nor on their order. Values of another type are skipped.
    app->store().box("errors").forEach([&](const store::Key&, const store::Value& v) {
        if (auto* t = v.getIf<std::string>()) log += *t;
    });
    EXPECT_NE(log.find("Record Store Initialization Error ::\nStackTrace : invoiceNo: Cannot read"), std::string::npos);
    EXPECT_NE(log.find("Record Store Recovery Error ::\nStackTrace : Box \"lastinvoice\" was damaged"), std::string::npos);
    // Only the start of the name is compared, so whatever follows the dash is free to differ
    // between runs.
    EXPECT_NE(log.find("lastinvoice.damaged-"), std::string::npos);
}

// Start-up goes on whichever box cannot be opened: the window opens on the
// frame it would show (the login page without a readable signed-in user),
// the warning names the box and its file, and the file stays as it was.
TEST_F(HomeTest, StartUpGoesOnWhicheverBoxCannotBeOpened) {
    // Signing in once is enough for all rounds: the user is kept in the store's files and is read
    // back by each new app. The round that breaks "user_auth" puts that file back afterwards.
    signIn();
    app->env().addENV(QStringLiteral("Production"));
    const QByteArray frame = undecodableFrame();
    // The cases come from the application's own list of start-up boxes, so a box added to that
    // list is tested here without a change.
    for (const StartupBox& box : startupBoxes()) {
        // The name is converted with its explicit length, so the conversion does not rely on a
        // terminating zero.
        const QString name = QString::fromUtf8(box.name.data(), static_cast<qsizetype>(box.name.size()));
        SCOPED_TRACE(name.toStdString());
        root.reset();
        servers.reset();
        app.reset();
        const QString path = home.path() + QStringLiteral("/data/") + name.toLower() + QStringLiteral(".hive");
        QByteArray before;
        {
            QFile f(path);
            // A box without a file yet leaves `before` empty, and the round then ends by writing
            // an empty file back.
            if (f.open(QIODevice::ReadOnly)) before = f.readAll();
        }
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(frame);
        }
        // Exactly one failure also proves that the box broken in the previous round was restored
        // properly.
        ASSERT_EQ(makeApp().size(), 1);
        makeServers();
        makeRoot().start();
        EXPECT_TRUE(root->window().isVisible());
        EXPECT_TRUE(root->window().frame());
        // The signed-in user is stored in this box. When it cannot be read, start-up behaves as if
        // nobody had signed in.
        if (name == QStringLiteral("user_auth"))
            EXPECT_TRUE(qobject_cast<LoginPage*>(root->window().frame()));
        else
            EXPECT_TRUE(qobject_cast<HomeFrame*>(root->window().frame()));
        auto* warning = root->window().findChild<QMessageBox*>(QStringLiteral("storeWarning"));
        ASSERT_TRUE(warning);
        EXPECT_TRUE(warning->informativeText().contains(QStringLiteral("The record box \"%1\" cannot be opened").arg(name)));
        EXPECT_TRUE(warning->informativeText().contains(path)) << warning->informativeText().toStdString();
        // Every page of the home frame opens without the box.
        if (auto* home = qobject_cast<HomeFrame*>(root->window().frame()))
            for (const char* page : {"invoices", "users", "dashboard", "systemConfiguration"}) {
                QPushButton* button = tab(home, page);
                ASSERT_TRUE(button) << page;
                QTest::mouseClick(button, Qt::LeftButton);
                ASSERT_TRUE(home->page()) << page;
                // The queue page says the queue cannot be read instead of showing it empty.
                auto* unreadable = home->page()->findChild<QLabel*>(QStringLiteral("queueUnreadable"));
                // The notice belongs to one pair of page and box. In every other combination it
                // must be absent, so a broken box may not make an unrelated page claim that the
                // queue is unreadable.
                if (std::string_view(page) == "invoices" && name == QStringLiteral("invoice")) {
                    ASSERT_TRUE(unreadable);
                    EXPECT_TRUE(unreadable->text().startsWith(
                        QStringLiteral("The invoice queue cannot be read: the record box \"invoice\" could not be opened")))
                        << unreadable->text().toStdString();
                } else {
                    EXPECT_FALSE(unreadable);
                }
                // So does the users page for the client users.
                auto* noUsers = home->page()->findChild<QLabel*>(QStringLiteral("usersUnreadable"));
                if (std::string_view(page) == "users" && name == QStringLiteral("user")) {
                    ASSERT_TRUE(noUsers);
                    EXPECT_TRUE(noUsers->text().startsWith(
                        QStringLiteral("The API client users cannot be read: the record box \"user\" could not be opened")));
                    // The button is disabled as well, since a new client user could not be stored
                    // in a box that did not open.
                    EXPECT_FALSE(home->page()->findChild<QPushButton*>(QStringLiteral("addUserButton"))->isEnabled());
                } else {
                    EXPECT_FALSE(noUsers);
                }
            }
        // Everything is shut down before the file is compared, so a write made while closing would
        // be noticed too.
        root.reset();
        servers.reset();
        app.reset();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), frame);  // never changed
        // A QFile that is already open cannot be opened again, so it is closed before the switch
        // from reading to writing.
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Putting the old content back keeps the next round down to a single broken box.
        f.write(before);
    }
}

// The rows pin the limit for the logs tab on Production: 10 taps are not enough, 11 are. The
// server chip follows the environment alone, so even 11 taps leave it hidden on Production.
TEST_F(HomeTest, LogsTabAndServerChipFollowTheEnvironmentAndTheTapCount) {
    struct Case {
        const char* environment;
        int taps;
        bool logsTab, chip;
    } cases[] = {
        {"SandBox", 0, true, true},
        {"Production", 0, false, false},
        {"Production", 10, false, false},
        {"Production", 11, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.environment << ", " << c.taps << " taps");
        // Only the root is made anew. The app stays, and startHome() gives it the environment of
        // this row.
        root.reset();
        HomeFrame* frame = startHome(QString::fromLatin1(c.environment));
        ASSERT_TRUE(frame);
        // Each call stands for one tap, made directly on the state instead of through the widget.
        for (int i = 0; i < c.taps; ++i) root->dev().timerFunction();
        // Taps redraw nothing until the frame is built again.
        EXPECT_EQ(shown(tab(frame, "logs")), std::string(c.environment) == "SandBox");
        // Switching the page makes the frame draw its bar again, and only then does the tap count
        // take effect.
        root->home().setActivePage(HomePages::users);
        EXPECT_EQ(shown(tab(frame, "logs")), c.logsTab);
        EXPECT_EQ(shown(frame->appBar()->serverChip()), c.chip);
    }
}

TEST_F(HomeTest, TheServerChipStopsAndStartsTheServers) {
    // The chip is shown on SandBox but not on Production, so the environment is essential here.
    // The checks follow each click without waiting, which requires the servers and the "running"
    // property to have changed by the time the click returns.
    HomeFrame* frame = startHome(QStringLiteral("SandBox"));
    ASSERT_TRUE(frame);
    QPushButton* chip = frame->appBar()->serverChip();
    ASSERT_TRUE(servers->isRunning());
    EXPECT_TRUE(chip->property("running").toBool());
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_FALSE(servers->isRunning());
    EXPECT_FALSE(chip->property("running").toBool());
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_TRUE(servers->isRunning());
    EXPECT_TRUE(chip->property("running").toBool());
}

TEST_F(HomeTest, TheStripShowsOfflineBeforeAChangedAddress) {
    struct Row {
        bool online, ipMismatch;
        const char* text;
    } rows[] = {
        {false, true, "System Offline, sync will be disabled"},
        {false, false, "System Offline, sync will be disabled"},
        {true, true, "Local host address changed, Renter the host before starting sync"},
        {true, false, nullptr},
    };
    // The four rows cover both flags completely. With online false and ipMismatch true the offline
    // text wins, and nullopt means that no strip is needed.
    for (const Row& r : rows) {
        const auto text = networkStripText(r.online, r.ipMismatch);
        EXPECT_EQ(text.has_value(), r.text != nullptr);
        if (r.text) {
            EXPECT_EQ(*text, QString::fromLatin1(r.text));
        }
    }
    HomeFrame* frame = startHome();
    auto* strip = frame->findChild<QLabel*>(QStringLiteral("networkStrip"));
    EXPECT_TRUE(strip->isHidden());
    probe->answer = FakeProbe::Answer::noNetwork;
    // Changing the probe's answer has no effect by itself here. Running the check carries the
    // answer through the connectivity state to the strip on the live frame.
    run(app->connectivity().hasNetwork());
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(strip->text(), QStringLiteral("System Offline, sync will be disabled"));
    probe->answer = FakeProbe::Answer::reachable;
    run(app->connectivity().hasNetwork());
    EXPECT_TRUE(strip->isHidden());
}

TEST_F(HomeTest, TabsSwitchToAFreshPageAndMarkTheirOwn) {
    HomeFrame* frame = startHome();
    // A QPointer turns null when its widget is deleted, so the test can see the old page go
    // without touching freed memory.
    QPointer<QWidget> dashboard = frame->page();
    QTest::mouseClick(tab(frame, "systemConfiguration"), Qt::LeftButton);
    EXPECT_EQ(root->home().activePage(), HomePages::systemConfiguration);
    EXPECT_EQ(frame->page()->objectName(), QStringLiteral("page_systemConfiguration"));
    auto* settings = static_cast<AppBarButton*>(tab(frame, "systemConfiguration"));
    EXPECT_TRUE(settings->marked());
    EXPECT_FALSE(static_cast<AppBarButton*>(tab(frame, "dashboard"))->marked());
    // The old page may be deleted a little after the switch, so this waits. Deleting it at once
    // would be dangerous when the click came from a button inside that same page.
    ASSERT_TRUE(waitFor([&] { return dashboard.isNull(); }));

    QPointer<QWidget> first = frame->page();
    QTest::mouseClick(tab(frame, "systemConfiguration"), Qt::LeftButton);
    EXPECT_NE(frame->page(), first.data());  // the same tab again: a fresh page

    QTest::mouseClick(frame->findChild<QPushButton*>(QStringLiteral("profileButton")), Qt::LeftButton);
    EXPECT_EQ(root->home().activePage(), HomePages::profile);
    // The profile has no tab of its own, so none of the five tabs may stay marked while it is
    // open.
    for (const char* page : {"dashboard", "invoices", "users", "systemConfiguration", "logs"})
        EXPECT_FALSE(static_cast<AppBarButton*>(tab(frame, page))->marked()) << page;
    // The profile page's own switch, from inside the page that it replaces.
    QTest::mouseClick(frame->page()->findChild<QPushButton*>(QStringLiteral("myInvoicesToggle")), Qt::LeftButton);
    EXPECT_EQ(frame->page()->objectName(), QStringLiteral("page_myInvoices"));
}

TEST_F(HomeTest, CloseHidesToTheTrayAndShowBringsBackTheSamePage) {
    HomeFrame* frame = startHome();
    root->home().setActivePage(HomePages::users);
    MainWindow& window = root->window();
    // close() returns false when the window refuses the close event, which here means it was
    // hidden instead.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isHidden());
    frame->tray()->showAction()->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(frame->page()->objectName(), QStringLiteral("page_users"));
    EXPECT_EQ(quitCalls, 0);
}

TEST_F(HomeTest, ExitFromEitherFrameEndsOurOwnBridgeAndThenTheApplication) {
    const QString script = home.path() + QStringLiteral("/database");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // exec replaces the shell with sleep, so the process that the bridge started is the one
        // that has to end and no child is left behind. Sixty seconds is far longer than the test
        // needs.
        file.write("#!/bin/sh\nexec sleep 60\n");
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Each frame has its own tray icon, so the exit path is run from both.
    for (bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "home frame" : "login page");
        quitCalls = 0;
        remakeWithBridge(script);
        app->bridge().start();
        ASSERT_TRUE(waitFor([&] { return app->bridge().isRunning(); }));
        TrayIcon* tray = nullptr;
        if (signedIn) {
            tray = startHome()->tray();
        } else {
            makeRoot().start();
            tray = qobject_cast<LoginPage*>(root->window().frame())->tray();
        }
        tray->exitAction()->trigger();
        EXPECT_FALSE(root->window().preventClose());
        EXPECT_TRUE(root->window().isHidden());
        // The window hides at once, but the quit call arrives later. The bridge must already be
        // stopped when it does, and the next check holds that order.
        ASSERT_TRUE(waitFor([&] { return quitCalls == 1; }));
        EXPECT_FALSE(app->bridge().isRunning());
    }
}

TEST_F(HomeTest, AnOfferedUpdateIsDownloadedVerifiedAndStarted) {
    const QByteArray installer = "MZ installer of 0.2.0";
    struct Case {
        const char* name;
        bool tamper;
        bool started;
    } cases[] = {{"genuine", false, true}, {"tampered", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.reset();
        launched.clear();
        // The offer has to be prepared before the root starts, because the home frame asks for
        // updates without any further action.
        offerUpdate("0.2.0", installer, c.tamper);
        HomeFrame* frame = startHome();
        UpdateDialog* dialog = nullptr;
        // The dialog appears only after the version answer has arrived. The predicate stores the
        // pointer as it polls, so the found dialog can be used afterwards.
        ASSERT_TRUE(waitFor([&] { return (dialog = root->window().findChild<UpdateDialog*>()) != nullptr; }));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("updateMessage"))->text(),
                  QStringLiteral("Your on 0.1.0, Update to Version 0.2.0"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("updateButton")), Qt::LeftButton);
        QWidget* view = frame->findChild<QWidget*>(QStringLiteral("downloadView"));
        EXPECT_TRUE(frame->state().downloading());
        EXPECT_FALSE(view->isHidden());
        EXPECT_TRUE(frame->page()->isHidden());
        // Both cases go through the same download view and return to the page. They differ in the
        // outcome: the genuine installer is launched once, the tampered one never, and only the
        // latter leaves a message.
        ASSERT_TRUE(waitFor([&] { return !frame->state().downloading(); }));
        EXPECT_TRUE(view->isHidden());
        EXPECT_FALSE(frame->page()->isHidden());
        EXPECT_EQ(launched.size(), c.started ? 1 : 0);
        SnackBarHost* bar = SnackBarHost::of(&root->window());
        if (c.started) {
            // Only the end of the command is compared, because the folder and file name before it
            // are not fixed by the test.
            EXPECT_TRUE(launched.first().endsWith(QStringLiteral(".exe -t -l 1000")));
            EXPECT_TRUE(bar->current().isEmpty());
        } else {
            EXPECT_EQ(bar->current(), QStringLiteral("The update could not be verified, so it was not installed."));
        }
    }
}

TEST_F(HomeTest, NoOfferNoDialogAndALateAnswerIsDropped) {
    // The offered version equals the running one, 0.1.0, so there is nothing to update to.
    updates.enqueue("GET", "/version.json", ScriptedReply::json(200, R"({"version":"0.1.0"})"));
    const auto answered = countAnswers("/version.json");
    startHome();
    // Waiting for the answer gives the next check its meaning. Before the answer arrived, a
    // missing dialog would prove nothing.
    ASSERT_TRUE(waitFor([&] { return *answered == 1; }));
    EXPECT_EQ(root->window().findChild<UpdateDialog*>(), nullptr);

    // The frame goes while the manifest is on its way: the answer is dropped.
    root.reset();
    ScriptedReply late = ScriptedReply::json(200, R"({"version":"9.0.0"})");
    // The reply is held so that the frame can be replaced between the request and its answer.
    // Version 9.0.0 would certainly be offered if anyone still listened.
    late.held = true;
    updates.enqueue("GET", "/version.json", late);
    makeRoot().start();
    QPointer<QWidget> frame = root->window().frame();
    root->window().setFrame(new QWidget);
    ASSERT_TRUE(waitFor([&] { return frame.isNull(); }));
    // The count includes the request from the first half of the test, so 2 means that the second
    // root has asked.
    ASSERT_TRUE(waitFor([&] { return updates.requestsTo("/version.json").size() == 2; }));
    updates.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return *answered == 2; }));
    EXPECT_EQ(root->window().findChild<UpdateDialog*>(), nullptr);
}

// The connector starts once per frame, and only for an inbound record of a
// system other than "none" (the engine's rule, reached through the seam).
TEST_F(HomeTest, TheConnectorStartsOnceAndOnlyForAnInboundSystem) {
    // The schedule is the same valid one for every form, so only the system and the direction
    // decide whether the timer runs. An absent direction counts as inbound.
    auto form = [](ThirdPartyIntegrationType system, std::optional<bool> outbound) {
        ThirdPartyConfig f;
        f.integrationSystem = std::string(integrationTypeName(system));
        f.scheduleDuration = 5;
        f.scheduleDurationUnit = "Minutes";
        f.isIntegrationOutBound = outbound;
        return f;
    };
    struct Case {
        const char* name;
        std::optional<ThirdPartyConfig> form;
        bool running;
    } cases[] = {
        {"no record", std::nullopt, false},
        {"none", form(ThirdPartyIntegrationType::none, std::nullopt), false},
        {"outbound", form(ThirdPartyIntegrationType::semperPOS, true), false},
        {"inbound, direction absent", form(ThirdPartyIntegrationType::semperPOS, std::nullopt), true},
        {"inbound", form(ThirdPartyIntegrationType::semperPOS, false), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.reset();
        // The app and its store outlive each row, so the record of the row before must be cleared.
        // Otherwise "no record" would depend on the order of the rows.
        app->store().openBox("THIRD_PARTY_CONFIG_STORE").clear();
        FunctionInvoiceSink sink([](std::shared_ptr<Invoice>) {});
        IntegrationTimer timer(*clock);
        auto services = std::make_shared<IntegrationServices>(app->store(), *clock, app->http(), app->logs(),
                                                              app->requestLog(), sink, timer, settings);
        if (c.form) services->configs.configure(*c.form, clock->now());
        signIn();
        AppRoot::Options options;
        options.trayAvailable = [] { return true; };
        options.quit = [] {};
        options.update = updateSettings();
        int starts = 0;
        IntegrationEngine real(services);
        ScreensEngine counted(starts, {});
        // The counting engine passes the start on to the real one, so the test sees both how often
        // the frame asked and what the engine decided.
        counted.real = &real;
        root = std::make_unique<AppRoot>(*app, *servers, counted, options);
        root->start();
        // Two page switches must not start the connector again, so the count stays at 1. It is 1
        // even without a record: the frame asks in every case, and the engine declines.
        root->home().setActivePage(HomePages::invoices);
        root->home().setActivePage(HomePages::dashboard);
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(timer.isRunning(), c.running);
        timer.stopTimer();
        // The root refers to the engines and options of this round, which are local variables. It
        // must be gone before they are destroyed at the closing brace.
        root.reset();
    }
}

}  // namespace
}  // namespace tuvek::testing
