// Renders the shell's screens to PNG files for a look by eye:
//   screenShots <folder>
// Runs on any Qt platform (offscreen or a real display).

#include "screensFixture.h"

#include "page_states/homeState.h"
#include "page_states/loginState.h"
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
        TearDown();
        return 0;
    }

private:
    void save(QWidget& widget, const QString& name) {
        widget.show();
        QTest::qWait(60);  // let layouts and style sheets settle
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
