// Renders the shell's screens to PNG files for a look by eye:
//   screenShots <folder>
// Runs on any Qt platform (offscreen or a real display).

#include "screensFixture.h"

#include "page_states/homeState.h"
#include "page_states/loginState.h"
#include "page_states/requestLogsState.h"
#include "page_states/systemConfigurationState.h"
#include "models/requestLogModal.h"
#include "pages/RequestLogs/requestLogs.h"
#include "pages/setting/systemConfiguration.h"
#include "page_states/enableDev.h"
#include "services/logs.h"
#include "services/thirdPartyConfigStore.h"
#include "store/store.h"
#include "pages/components/snackBar.h"
#include "pages/components/updateDialog.h"
#include "pages/home/homeFrame.h"
#include "pages/login/loginPage.h"
#include "pages/mainWindow.h"
#include "states/connectivityStateProvider.h"
#include "states/envState.h"
#include "states/homeStateProvider.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>

namespace tuvek::testing {

class ScreenShots : public ScreensFixture {
public:
    explicit ScreenShots(QString folder) : folder_(std::move(folder)) {}
    void TestBody() override {}

    int runAll() {
        SetUp();
        QDir().mkpath(folder_);

        makeRoot().start();
        MainWindow& window = root->window();
        for (QSize size : {QSize(1024, 600), QSize(900, 600), QSize(1600, 900), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("login_%1x%2").arg(size.width()).arg(size.height()));
        }
        window.resize(1024, 600);
        authority.enqueue("POST", "/cap/users/partner/login", ScriptedReply::json(401, R"({"message":"Invalid credentials"})", 500));
        auto* page = qobject_cast<LoginPage*>(window.frame());
        page->findChild<QRadioButton*>(QStringLiteral("radioSandBox"))->click();
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
        save(window, QStringLiteral("login_loading"));
        waitFor([&] { return !page->state().loading(); });
        SnackBarHost::of(&window)->expire();
        save(window, QStringLiteral("login_failed"));

        scriptSignIn();
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
        waitFor([&] { return qobject_cast<HomeFrame*>(window.frame()) != nullptr; });
        auto* frame = qobject_cast<HomeFrame*>(window.frame());
        SnackBarHost::of(&window)->expire();
        SnackBarHost::of(&window)->expire();
        save(window, QStringLiteral("home_sandbox"));
        settingsPages(window);
        probe->answer = FakeProbe::Answer::noNetwork;
        run(app->connectivity().hasNetwork());
        root->home().setActivePage(HomePages::systemConfiguration);
        save(window, QStringLiteral("home_offline_settings"));
        window.resize(800, 400);
        save(window, QStringLiteral("home_800x400"));
        window.resize(1024, 600);
        root->home().setActivePage(HomePages::profile);
        save(window, QStringLiteral("home_profile"));
        frame->state().setDownloading(true);
        save(window, QStringLiteral("home_downloading"));
        frame->state().setDownloading(false);
        showSnackBar(&window, QStringLiteral("The update could not be verified, so it was not installed."));
        save(window, QStringLiteral("home_snackbar"));

        auto* dialog = updateDialog(QStringLiteral("0.1.0"), QStringLiteral("0.2.0"), &window, [] {});
        dialog->adjustSize();
        save(*dialog, QStringLiteral("update_dialog"));
        dialog->accept();

        // Production, as most agents see it.
        root.reset();
        app->env().addENV(QStringLiteral("Production"));
        makeRoot().start();
        save(root->window(), QStringLiteral("home_production"));
        // Developer mode as a user enters it: eleven clicks on "Configuration",
        // then the "Logs" tab shows from the next page change on.
        root->home().setActivePage(HomePages::systemConfiguration);
        auto* production = qobject_cast<HomeFrame*>(root->window().frame());
        auto* title = production->page()->findChild<QPushButton*>(QStringLiteral("configurationTitle"));
        for (int i = 0; i < 11; ++i) QTest::mouseClick(title, Qt::LeftButton);
        root->home().setActivePage(HomePages::systemConfiguration);
        save(root->window(), QStringLiteral("home_production_developer"));
        std::printf("Logs tab in Production after 11 taps: %s\n",
                    production->findChild<QWidget*>(QStringLiteral("tab_logs"))->isVisible() ? "shown" : "hidden");
        TearDown();
        return 0;
    }

private:
    // The configuration page for a point-of-sale, a database and an OAuth
    // system, and the log page, at the smallest and a large window.
    void settingsPages(MainWindow& window) {
        app->logs().createLog(QStringLiteral("Sync failed"), QStringLiteral("timeout"));
        ThirdPartyConfigStore configs(app->store(), app->logs());
        for (const char* system : {"semperPOS", "xero"}) {
            ThirdPartyConfig saved;
            saved.integrationSystem = system;
            saved.integrationKey = "secret-key";
            saved.scheduleDuration = 5;
            saved.scheduleDurationUnit = "Minutes";
            configs.addHistory(clock->t, saved);
        }
        for (int i = 1; i <= 3; ++i) {
            auto row = std::make_shared<RequestLogModal>();
            row->method = "POST";
            row->title = "Transport Post Data\n2024-01-31 10:00:0" + std::to_string(i) + ".123456";
            row->statusCode = "200";
            row->url = "https://pos.example/api/v1/invoices?page=" + std::to_string(i);
            row->requestBody = R"({"from":"2024-01-31T09:00:00.000","to":"2024-01-31T10:00:00.000"})";
            row->responseBody = R"({"data":[{"id":"A-1","total":1500.0}],"next":null})";
            row->headers = "{Content-Type: application/json, Authorization: }";
            app->store().box("RequestLog").add(store::Value(row));
        }
        const struct {
            const char* system;
            bool composite;
        } systems[] = {{"semperPOS", true}, {"supaware", false}, {"xero", false}};
        for (QSize size : {QSize(800, 400), QSize(1280, 800)}) {
            window.resize(size);
            for (const auto& s : systems) {
                root->home().setActivePage(HomePages::systemConfiguration);
                auto* page = qobject_cast<SystemConfiguration*>(qobject_cast<HomeFrame*>(window.frame())->page());
                page->state().onThirdPartySystemChange(QString::fromLatin1(s.system));
                if (s.composite) {
                    page->state().onTaxBreakUpTypeChange(1);
                    page->state().onTextChange(ConfigField::vat, QStringLiteral("7.5"));
                    page->state().onTextChange(ConfigField::consumptionTax, QStringLiteral("x"));
                }
                const QString suffix = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
                save(window, QStringLiteral("settings_") + QString::fromLatin1(s.system) + suffix);
                if (size.height() == 400) {
                    // The rest of the form, scrolled to the end.
                    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("systemConfigurationScroll"));
                    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                    save(window, QStringLiteral("settings_") + QString::fromLatin1(s.system) + suffix +
                                     QStringLiteral("_end"));
                }
            }
            for (int i = 0; i < 11; ++i) root->dev().timerFunction();
            root->home().setActivePage(HomePages::systemConfiguration);
            auto* page = qobject_cast<SystemConfiguration*>(qobject_cast<HomeFrame*>(window.frame())->page());
            page->state().onThirdPartySystemChange(QStringLiteral("oraclePMS"));
            page->state().onConfigSave();
            SnackBarHost::of(&window)->expire();
            save(window, QStringLiteral("settings_developer_%1x%2").arg(size.width()).arg(size.height()));
            root->home().setActivePage(HomePages::logs);
            auto* logs = qobject_cast<RequestLogs*>(qobject_cast<HomeFrame*>(window.frame())->page());
            logs->state().onShowDetailPress(0);
            QTest::qWait(10);
            save(window, QStringLiteral("logs_%1x%2").arg(size.width()).arg(size.height()));
            logs->state().toggleView();
            QTest::qWait(10);
            save(window, QStringLiteral("logs_errors_%1x%2").arg(size.width()).arg(size.height()));
            root->dev().resetCount();
        }
        window.resize(1024, 600);
    }

    void save(QWidget& widget, const QString& name) {
        widget.show();
        // Messages of earlier steps would cover the page.
        if (auto* host = SnackBarHost::of(&widget); host && (name.startsWith(QStringLiteral("settings_")) || name.startsWith(QStringLiteral("logs"))))
            while (!host->current().isEmpty()) host->expire();
        QTest::qWait(600);  // let layouts and style sheets settle
        const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
        if (!widget.grab().save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        std::printf("%s\n", qPrintable(path));
    }
    QString folder_;
};

}  // namespace tuvek::testing

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tuvek-shots"));
    QApplication::setApplicationName(QStringLiteral("tuvek_poc"));
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    tuvek::testing::ScreenShots shots(QDir(folder).absolutePath());
    return shots.runAll();
}
