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
#include "documents/taxInvoicePdf.h"
#include "models/invoice.h"
#include "models/userAuth.h"
#include "states/connectivityStateProvider.h"
#include "states/invoiceStateProvider.h"
#include "states/userStateProvider.h"
#include "store/store.h"
#include "pages/users/usersPage.h"
#include "states/envState.h"
#include "states/homeStateProvider.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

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

        shotInvoicesAndUsers(window);

        // Production, as most agents see it.
        root.reset();
        app->env().addENV(QStringLiteral("Production"));
        makeRoot().start();
        save(root->window(), QStringLiteral("home_production"));
        TearDown();
        return 0;
    }

private:
    // The invoices page on a long queue with one invoice shown, and the users page.
    void shotInvoicesAndUsers(MainWindow& window) {
        probe->answer = FakeProbe::Answer::noAddress;  // the queue stays as seeded
        authority.enqueue("POST", "/invoice/invoice/agent-invoice-list", ScriptedReply::json(200, R"({"data":[]})"));
        store::Box& box = app->store().box("invoice");
        for (int i = 0; i < 5000; ++i) {
            auto inv = std::make_shared<Invoice>();
            inv->invoiceNumber = "INV-" + std::to_string(100000 + i);
            inv->billedTo.name = "Customer " + std::to_string(i);
            inv->billedTo.email = "buyer" + std::to_string(i) + "@example.com";
            inv->createdAt = {1'709'651'220'000'000 + std::int64_t(i) * 60'000'000, true};
            Items line;
            line.name = "Jollof rice";
            line.quantity = 2;
            line.price = 750;
            line.finalPrice = 1500;
            line.taxes = {Taxes(112.5, "VAT"), Taxes(0, "CONSUMPTIONTAX")};
            inv->items = {line, line};
            inv->total.amountTaxExcluded = 3000;
            inv->total.taxAmount = 225;
            inv->total.amountTaxIncluded = 3225;
            inv->total.taxes = {Taxes(225, "VAT")};
            inv->synced = i % 3 == 0;
            box.put(*inv->invoiceNumber, store::Value(inv));
        }
        waitFor([&] { return app->invoices().invoices().size() >= 5000; });
        app->invoices().setSelectedInvoice(app->invoices().invoices().back());
        root->home().setActivePage(HomePages::invoices);
        savePdf();
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("invoices_%1x%2").arg(size.width()).arg(size.height()));
        }
        window.resize(1280, 800);
        for (const char* name : {"Corner Shop", "Till 1", "Warehouse"}) app->users().addUser(QString::fromLatin1(name));
        waitFor([&] { return app->users().users().size() == 3; });
        root->home().setActivePage(HomePages::users);
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("users_%1x%2").arg(size.width()).arg(size.height()));
        }
        auto* qr = new UserConfigQr(app->users().users()[0], QStringLiteral("192.168.1.20"), &window);
        qr->adjustSize();
        save(*qr, QStringLiteral("users_qr"));
        qr->close();
        window.resize(1024, 600);
    }

    // A tax invoice with a logo, for a look page by page (pdftoppm).
    void savePdf() {
        QImage logo(120, 80, QImage::Format_ARGB32);
        logo.fill(Qt::transparent);
        {
            QPainter p(&logo);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(0x73, 0x7C, 0xF4));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(20, 0, 80, 80));
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "PNG");
        authority.enqueue("GET", "/logo.png", {200, "OK", {{"Content-Type", "image/png"}}, png});
        auto user = signedInUser(app->store().box("user_auth"));
        user->logoUrl = QString(authority.baseUrl() + QStringLiteral("/logo.png")).toStdString();
        user->gstNo = "TIN-0042";
        user->phone = "+234 801 234 5678";
        app->store().box("user_auth").put("authorized_user", store::Value(user));
        auto invoice = std::make_shared<Invoice>(*app->invoices().invoices().back());
        invoice->items.resize(3, invoice->items[0]);
        invoice->items[2].name = "A line with a much longer name that has to wrap inside its column of the table";
        invoice->total.taxes = {Taxes(225, "VAT"), Taxes(0.1 + 0.2, "CONSUMPTIONTAX")};
        const QString path = run(saveInvoice({app->http(), app->store(), *clock, folder_}, invoice));
        std::printf("%s\n", qPrintable(path));
    }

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
