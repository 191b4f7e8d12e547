// Renders the shell's screens to PNG files for a look by eye:
//   screenShots <folder>
// Runs on any Qt platform (offscreen or a real display).

#include "pngBytes.h"
#include "screensFixture.h"

#include "page_states/dashboardState.h"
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
#include "pages/components/dropDown.h"
#include "pages/components/updateDialog.h"
#include "pages/dashboard/dashboardPage.h"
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
#include "pages/components/popup.h"
#include "states/envState.h"
#include "states/homeStateProvider.h"
#include "store/store.h"

#include "text/isoTime.h"
#include "documents/billPdf.h"
#include "models/myInvoice/myInvoices.h"
#include "page_states/bulkUploadState.h"
#include "pages/invoice/bulkUploadPage.h"
#include "pages/invoice/invoicePage.h"
#include "pages/myInvoice/bankListDialog.h"
#include "pages/myInvoice/myInvoicePage.h"
#include "pages/screenServices.h"
#include "pages/home/homeFrame.h"
#include "platform/urlLauncher.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QPainter>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>

namespace tuvek::testing {

// Drives the whole shell through a scripted session and writes each screen it passes as a PNG,
// with some PDF, spreadsheet and upload files beside them. runAll() is one long sequence: helpers
// queue replies on the fake authority, switch pages, wait for the page state to settle, then hand
// the window to save() or a popup to savePopup(). The steps share one root, store, probe and
// clock, so each starts from what the earlier ones left: stored invoices, users, window size and
// selected invoice. A reply has to be queued before the step that triggers its request.
class ScreenShots : public ScreensFixture {
public:
    explicit ScreenShots(QString folder) : folder_(std::move(folder)) {}
    // The test framework's base class declares this as pure virtual, so an empty body is needed to
    // create the object. The work is in runAll(), which main() calls directly.
    void TestBody() override {}

    // Calls SetUp() and TearDown() itself, because no test runner does it here. Failed waits and
    // missing widgets do not change the result, which is 0 whenever the end is reached.
    int runAll() {
        SetUp();
        QDir().mkpath(folder_);

        makeRoot().start();
        MainWindow& window = root->window();
        // The last size, 800 by 400, is the smallest, where clipping and scrolling show up first;
        // many later steps use it again beside 1280 by 800.
        for (QSize size : {QSize(1024, 600), QSize(900, 600), QSize(1600, 900), QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("login_%1x%2").arg(size.width()).arg(size.height()));
        }
        window.resize(1024, 600);
        // Queued before the click below, so the first sign-in is refused. The later attempt gets
        // its replies from scriptSignIn().
        authority.enqueue("POST", "/cap/users/partner/login", ScriptedReply::json(401, R"({"message":"Invalid credentials"})", 500));
        auto* page = qobject_cast<LoginPage*>(window.frame());
        // Chooses the sandbox before either sign-in attempt. The choice carries over to the second
        // one, which clicks the same login button without touching the radio button again.
        page->findChild<QRadioButton*>(QStringLiteral("radioSandBox"))->click();
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
        save(window, QStringLiteral("login_loading"));
        // The state stops loading once the refusal has been handled, so the form is ready to be
        // used again for the second attempt.
        waitFor([&] { return !page->state().loading(); });
        SnackBarHost::of(&window)->expire();
        save(window, QStringLiteral("login_failed"));

        scriptSignIn();
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
        // A successful sign-in replaces the login page with the home frame. From here on the frame
        // is a HomeFrame, and the earlier login page pointer must not be used.
        waitFor([&] { return qobject_cast<HomeFrame*>(window.frame()) != nullptr; });
        auto* frame = qobject_cast<HomeFrame*>(window.frame());
        SnackBarHost::of(&window)->expire();
        SnackBarHost::of(&window)->expire();
        save(window, QStringLiteral("home_sandbox"));
        // Runs while the probe still has its first answer; the connectivity change comes after it.
        settingsPages(window);
        probe->answer = FakeProbe::Answer::noNetwork;
        // Changing the fake probe alone is not enough: this asks for the connectivity again and
        // runs the check to its end, so the new answer is known before the settings page is
        // opened.
        run(app->connectivity().hasNetwork());
        root->home().setActivePage(HomePages::systemConfiguration);
        save(window, QStringLiteral("home_offline_settings"));
        window.resize(800, 400);
        save(window, QStringLiteral("home_800x400"));
        window.resize(1024, 600);
        root->home().setActivePage(HomePages::profile);
        save(window, QStringLiteral("home_profile"));
        // Sets the download flag by hand, as no real download takes place, and clears it after the
        // shot so that later pictures do not show it.
        frame->state().setDownloading(true);
        save(window, QStringLiteral("home_downloading"));
        frame->state().setDownloading(false);
        showSnackBar(&window, QStringLiteral("The update could not be verified, so it was not installed."));
        save(window, QStringLiteral("home_snackbar"));

        // The callback is empty, so no update starts however the dialog is closed. The dialog is
        // pictured alone through save(), not over the main window.
        auto* dialog = updateDialog(QStringLiteral("0.1.0"), QStringLiteral("0.2.0"), &window, [] {});
        dialog->adjustSize();
        save(*dialog, QStringLiteral("update_dialog"));
        dialog->accept();

        // Comes before the bulk upload and bills step, and leaves the signed-in user with a logo
        // address and the store with 5000 invoices.
        shotInvoicesAndUsers(window);
        shotBulkUploadAndBills(window);

        // Production, as most agents see it.
        root.reset();
        // The environment is changed between destroying the old root and making the new one. The
        // window reference and the frame pointer taken above belong to the old root and are
        // dangling from here on, so the code below asks root for its window again.
        app->env().addENV(QStringLiteral("Production"));
        makeRoot().start();
        save(root->window(), QStringLiteral("home_production"));

        dashboardShots();
        // Developer mode as a user enters it: eleven clicks on "Configuration",
        // then the "Logs" tab shows from the next page change on.
        root->home().setActivePage(HomePages::systemConfiguration);
        // Fetched again from the new root's window, since the earlier frame went away with the old
        // root.
        auto* production = qobject_cast<HomeFrame*>(root->window().frame());
        auto* title = production->page()->findChild<QPushButton*>(QStringLiteral("configurationTitle"));
        for (int i = 0; i < 11; ++i) QTest::mouseClick(title, Qt::LeftButton);
        root->home().setActivePage(HomePages::systemConfiguration);
        save(root->window(), QStringLiteral("home_production_developer"));
        for (QSize size : {QSize(800, 600), QSize(1280, 800)}) {
            root->window().resize(size);
            save(root->window(), QStringLiteral("home_production_developer_%1x%2").arg(size.width()).arg(size.height()));
        }
        // Prints the result as text as well, so the tab can be checked without opening the
        // pictures. isVisible() is true only if the tab's parents are visible too, which holds
        // because save() has shown the window.
        std::printf("Logs tab in Production after 11 taps: %s\n",
                    production->findChild<QWidget*>(QStringLiteral("tab_logs"))->isVisible() ? "shown" : "hidden");
        TearDown();
        return 0;
    }

private:
    // A back end with a few weeks of sales: one point a day (two a day for
    // "Today", with times) and one a month for the year.
    void scriptAnalytics() {
        // One handler serves both kinds of dashboard request on this route and tells them apart by
        // the key of the first item: the total tax key gets the fixed totals, any other key gets
        // the chart series built from the dates in its variables.
        authority.handle("POST", "/dashboard/bulk-analytic-report/filter", [](const RecordedRequest& r) {
            const Json body = Json::parse(r.body.toStdString());
            if (body["items"][0]["key"] == "TUVEK-total-tax")
                return ScriptedReply::json(200, R"({"data":{"TUVEK-total-tax":{"totaltax":"182437.125"},)"
                                                R"("TUVEK-total-amount":{"totalsaleamount":"2432495"},)"
                                                R"("TUVEK-total-invoice":{"count":1287}}})");
            // The period is read from the first item only, and all three series are built from it.
            // Both dates must be present as ISO text, since get<std::string>() throws on another
            // type.
            const Json& v = body["items"][0]["variables"];
            const QDate from = QDate::fromString(QString::fromStdString(v["fromDate"].get<std::string>()), Qt::ISODate);
            const QDate to = QDate::fromString(QString::fromStdString(v["toDate"].get<std::string>()), Qt::ISODate);
            Json days = Json::array();
            Json daily = Json::array();
            Json months = Json::array();
            // The start day is left out and the end day is included, so a request from 8 June to
            // 15 June gives seven points, 9 to 15 June. With equal dates the series is empty.
            for (QDate d = from.addDays(1); d <= to; d = d.addDays(1)) {
                // A fixed formula instead of random numbers, so the chart looks uneven but is the
                // same on every run. Weekends get 25000 more: for Sunday 15 June 2025, 15 * 7919
                // is 118785, the remainder by 38000 is 4785, and the sum is 42000 + 4785 + 25000 =
                // 71785.
                const int sales = 42000 + (d.day() * 7919) % 38000 + (d.dayOfWeek() >= 6 ? 25000 : 0);
                // The amounts are sent as text, not as numbers, in all three series, while month
                // and day are numbers.
                days.push_back({{"month", d.month()}, {"day", d.day()}, {"totalsales", std::to_string(sales)}});
            }
            // Two points, one for each end of the period. For 14 to 15 June they are 5954 at 23:00
            // and 6165 at 14:00, from 3000 plus 211 times the day.
            for (QDate d : {from, to})
                daily.push_back({{"month", d.month()}, {"day", d.day()}, {"time", d == to ? "14:00" : "23:00"},
                                 {"totalsales", std::to_string(3000 + d.day() * 211)}});
            // Runs from January to the month of the end date, so a period ending in June gives six
            // bars. April, for example, is 900000 + 418916 % 400000 = 918916.
            for (int m = 1; m <= to.month(); ++m)
                months.push_back({{"month", m}, {"totalsales", std::to_string(900000 + (m * 104729) % 400000)}});
            Json data = Json::object();
            data["TUVEK-sales-analytics"] = days;
            data["TUVEK-sales-analytics-daily"] = daily;
            data["TUVEK-sales-analytics-yearly"] = months;
            Json reply = Json::object();
            reply["data"] = data;
            return ScriptedReply::json(200, QByteArray::fromStdString(reply.dump()));
        });
    }

    void dashboardShots() {
        // Pins the clock to a Sunday in mid June, so the periods the page asks for, and with them
        // the scripted sales, are the same whenever the program runs.
        clock->t = *fromCivil({2025, 6, 15, 11, 30, 0, 0}, false);
        scriptAnalytics();
        app->store().openBox("appInfo").clear();  // so the changelog shows
        // Leaving for another page and coming back makes the dashboard open after the clock, the
        // replies and the cleared box are in place, even if it was already the active page.
        root->home().setActivePage(HomePages::systemConfiguration);
        root->home().setActivePage(HomePages::dashboard);
        // deleteLater() only posts an event. Delivering it now keeps findChild() below from
        // returning an old dashboard that is still waiting to be deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the pages switched away from
        MainWindow& window = root->window();
        window.resize(1280, 800);
        auto* page = window.frame()->findChild<DashboardPage*>();
        if (!page) {
            std::fprintf(stderr, "no dashboard page\n");
            return;
        }
        save(window, QStringLiteral("dashboard_loading"));
        QDialog* changelog = nullptr;
        // The lambda stores the dialog in the outer pointer as it looks for it. If the wait gives
        // up, the pointer stays null and the changelog shot is skipped.
        waitFor([&] { return (changelog = window.findChild<QDialog*>(QStringLiteral("changelogDialog"))) != nullptr; });
        waitFor([&] { return !page->state().chartLoading(); });
        if (changelog) {
            savePopup(window, changelog, QStringLiteral("dashboard_changelog"));
            changelog->close();
        }
        // The order of the names must match the order of the entries in the drop-down, because the
        // same index picks both the period and the file name.
        QComboBox* combo = page->findChild<DropDown*>(QStringLiteral("periodDropDown"))->comboBox();
        const QStringList names{QStringLiteral("today"), QStringLiteral("7days"), QStringLiteral("30days"),
                                QStringLiteral("year")};
        for (int i = 0; i < 4; ++i) {
            combo->setCurrentIndex(i);
            // Qt emits activated() only for a choice by the user, not for setCurrentIndex(), so it
            // is emitted by hand to have the page load the period.
            Q_EMIT combo->activated(i);
            // The chart must have finished loading before the pictures and before the export,
            // which works on the state of the page.
            waitFor([&] { return !page->state().chartLoading(); });
            for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
                window.resize(size);
                save(window, QStringLiteral("dashboard_%1_%2x%3").arg(names[i]).arg(size.width()).arg(size.height()));
            }
            window.resize(1280, 800);
            // An empty result means nothing was exported, and then there is nothing to copy.
            // Otherwise the sheet goes next to the pictures, named after the period.
            if (const std::optional<QString> saved = page->state().saveExcel())
                QFile::copy(*saved, QDir(folder_).filePath(QStringLiteral("dailySales_%1.xlsx").arg(names[i])));
        }
        // The authority down: failures with a retry, never zeros.
        authority.handle("POST", "/dashboard/bulk-analytic-report/filter",
                         [](const RecordedRequest&) { return ScriptedReply::json(503, R"({"message":"down"})"); });
        // Goes through the profile page so that the dashboard is opened anew and sends its
        // requests to the failing handler.
        root->home().setActivePage(HomePages::profile);
        root->home().setActivePage(HomePages::dashboard);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the pages switched away from
        if (auto* down = window.frame()->findChild<DashboardPage*>()) {
            // The totals and the chart are loaded by separate requests and fail separately, so the
            // shot waits for both failures.
            waitFor([&] { return down->state().totalsFailed() && down->state().chartFailed(); });
            for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
                window.resize(size);
                save(window, QStringLiteral("dashboard_down_%1x%2").arg(size.width()).arg(size.height()));
            }
            window.resize(1280, 800);
        }
        // Puts the working replies back, so dashboard requests made after this point succeed
        // again.
        scriptAnalytics();
        root->home().setActivePage(HomePages::profile);
        save(window, QStringLiteral("profile_1280x800"));
        window.resize(800, 400);
        save(window, QStringLiteral("profile_800x400"));
    }

    // The invoices page on a long queue with one invoice shown, and the users page.
    void shotInvoicesAndUsers(MainWindow& window) {
        probe->answer = FakeProbe::Answer::noAddress;  // the queue stays as seeded
        // Answers the invoice list request with no entries, so the page shows only the seeded
        // queue.
        authority.enqueue("POST", "/invoice/invoice/agent-invoice-list", ScriptedReply::json(200, R"({"data":[]})"));
        store::Box& box = app->store().box("invoice");
        for (int i = 0; i < 5000; ++i) {
            auto inv = std::make_shared<Invoice>();
            inv->invoiceNumber = "INV-" + std::to_string(100000 + i);
            inv->billedTo.name = "Customer " + std::to_string(i);
            inv->billedTo.email = "buyer" + std::to_string(i) + "@example.com";
            // Spaces the invoices evenly, so each has its own creation time. The cast is needed:
            // the last step is 4999 * 60'000'000, about 3 * 10^11, which does not fit in a 32-bit
            // int.
            inv->createdAt = {1'709'651'220'000'000 + std::int64_t(i) * 60'000'000, true};
            Items line;
            line.name = "Jollof rice";
            line.quantity = 2;
            line.price = 750;
            // The figures agree with each other: 2 * 750 is 1500 with 112.5 VAT, and the two equal
            // lines give 3000 before tax, 225 tax and 3225 in total.
            line.finalPrice = 1500;
            line.taxes = {Taxes(112.5, "VAT"), Taxes(0, "CONSUMPTIONTAX")};
            inv->items = {line, line};
            inv->total.amountTaxExcluded = 3000;
            inv->total.taxAmount = 225;
            inv->total.amountTaxIncluded = 3225;
            inv->total.taxes = {Taxes(225, "VAT")};
            // Marks each third invoice, starting with the first, so the list shows both synced and
            // unsynced rows.
            inv->synced = i % 3 == 0;
            // The invoice number is the key, so the numbers must differ: a repeated one would
            // replace the earlier invoice, and the count awaited below might not be reached.
            box.put(*inv->invoiceNumber, store::Value(inv));
        }
        // The provider takes in the stored invoices while the event loop runs. The test is for at
        // least 5000, so invoices stored by earlier steps do no harm.
        waitFor([&] { return app->invoices().count() >= 5000; });
        // Selected before the page opens, so the detail pane has content in the first picture. The
        // index count() - 1 is valid only because the wait above saw invoices.
        app->invoices().setSelectedInvoice(app->invoices().invoiceAt(app->invoices().count() - 1));
        root->home().setActivePage(HomePages::invoices);
        savePdf();
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("invoices_%1x%2").arg(size.width()).arg(size.height()));
        }
        // The rest of the detail, scrolled to its end.
        if (auto* pane = window.findChild<QScrollArea*>(QStringLiteral("invoiceDetailPane"))) {
            // The loop above ended at 800 by 400, so the file name holds only if the size is left
            // alone until here.
            pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
            save(window, QStringLiteral("invoices_800x400_end"));
        }
        // A large invoice: its amounts cannot share eight columns at 800 px.
        auto large = std::make_shared<Invoice>(*app->invoices().invoiceAt(app->invoices().count() - 1));
        large->invoiceNumber = "INV-999999";
        for (Items& line : large->items) {
            line.name = "Catering for the annual general meeting";
            line.quantity = 120;
            line.price = 1028863.21;
            // The amounts are long but consistent: 120 * 1028863.21 is 123463585.2, with 7.5
            // percent VAT of 9259768.89 and 5 percent consumption tax of 6173179.26. Twice those
            // taxes make the 30865896.3 below, and 246927170.4 + 30865896.3 is 277793066.7.
            line.finalPrice = 123463585.2;
            line.discount = 2.5;
            line.taxes = {Taxes(9259768.89, "VAT"), Taxes(6173179.26, "CONSUMPTIONTAX")};
        }
        large->total.amountTaxExcluded = 246927170.4;
        large->total.taxAmount = 30865896.3;
        large->total.amountTaxIncluded = 277793066.7;
        large->total.discount = 5;
        large->total.taxes = {Taxes(18519537.78, "VAT"), Taxes(12346358.52, "CONSUMPTIONTAX")};
        app->invoices().setSelectedInvoice(large);
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("invoices_large_%1x%2").arg(size.width()).arg(size.height()));
        }
        if (auto* pane = window.findChild<QScrollArea*>(QStringLiteral("invoiceDetailPane"))) {
            // Half of the scroll range, to show the part of the detail that lies between the top
            // and the end.
            pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum() / 2);
            save(window, QStringLiteral("invoices_large_800x400_middle"));
            pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
            save(window, QStringLiteral("invoices_large_800x400_end"));
        }
        window.resize(1280, 800);
        // Puts a queued invoice back as the selection in place of the large one, which is not in
        // the queue.
        app->invoices().setSelectedInvoice(app->invoices().invoiceAt(app->invoices().count() - 1));
        window.resize(1280, 800);
        for (const char* name : {"Corner Shop", "Till 1", "Warehouse"}) app->users().addUser(QString::fromLatin1(name));
        // Waits for exactly three, so it relies on no user having been added before. The users
        // popups below read the first user and need the list filled.
        waitFor([&] { return app->users().users().size() == 3; });
        root->home().setActivePage(HomePages::users);
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("users_%1x%2").arg(size.width()).arg(size.height()));
        }
        // Made directly with a fixed address, so the picture does not depend on the network of the
        // machine it runs on.
        auto* qr = new UserConfigQr(app->users().users()[0], QStringLiteral("192.168.1.20"), &window);
        qr->adjustSize();
        save(*qr, QStringLiteral("users_qr"));
        qr->close();
        usersPopups(window);
        historyShots(window);
        window.resize(1024, 600);
    }

    // The users page's dialogs as they open over it: popups that a click
    // outside closes.
    void usersPopups(MainWindow& window) {
        // The cast gives null when another page is active; the users page is then opened and
        // looked up once more.
        auto* users = qobject_cast<UsersPage*>(qobject_cast<HomeFrame*>(window.frame())->page());
        if (!users) {
            root->home().setActivePage(HomePages::users);
            users = qobject_cast<UsersPage*>(qobject_cast<HomeFrame*>(window.frame())->page());
        }
        if (!users) return;
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            // Lets the resize take effect first, since the popups are placed over the window as it
            // is when they open.
            QTest::qWait(200);
            const QString suffix = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
            QDialog* create = users->openCreateUser();
            // Types a name so that the picture shows the form filled in. The dialog is closed
            // without being submitted, so no fourth user appears.
            QTest::keyClicks(create->findChild<QLineEdit*>(QStringLiteral("clientNameField")), QStringLiteral("Till 2"));
            savePopup(window, create, QStringLiteral("users_create") + suffix);
            create->close();
            QDialog* code = users->openUserConfigQr(app->users().users()[0]);
            savePopup(window, code, QStringLiteral("users_connection") + suffix);
            code->close();
            auto* noNetwork = new UserConfigQr(app->users().users()[0], QString(), users);
            // Makes close() delete the dialog. It is created here, not by one of the page's open
            // methods, and would otherwise stay as a child of the page until that goes.
            noNetwork->setAttribute(Qt::WA_DeleteOnClose);
            showPopup(noNetwork);
            savePopup(window, noNetwork, QStringLiteral("users_no_network") + suffix);
            noNetwork->close();
            QPushButton* remove = users->findChild<QPushButton*>(QStringLiteral("userDeleteButton"));
            // Opens the question through the button a user would press. The question is then
            // closed without a confirming click, so the user is still there for the second size.
            QTest::mouseClick(remove, Qt::LeftButton);
            QWidget* question = window.findChild<QWidget*>(QStringLiteral("questionDialog"));
            savePopup(window, question, QStringLiteral("users_delete") + suffix);
            if (question) question->close();
            // The question is looked up by name in the next round, so one that is closed but still
            // waiting for deletion has to go first.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The authority's history: entries at both sizes, the custom period's
    // date picker, and a history the authority failed to send.
    void historyShots(MainWindow& window) {
        Json entries = Json::array();
        for (int i = 0; i < 6; ++i) {
            // One template for all entries; only the number and the total are changed below. Its
            // explicit nulls and empty strings also take the parsing through those cases.
            Json e = Json::parse(R"({
              "billed_by": {"_id": "b", "corp_id": null, "name": "n", "address": "a"},
              "billed_to": {"name": "Ada", "email": null, "phone": "1", "address": "x", "_id": "c"},
              "total": {"amount_tax_included": 1500, "tax_amount": 112.5, "taxes": [{"tax_code": "VAT", "amount": 112.5}]},
              "isVerified": true, "_id": "e", "invoice_number": "", "qr_code": null,
              "created_at": "2024-03-01T10:00:00Z",
              "items": [{"discount": 0, "taxes": [], "_id": "i1", "name": "Tea", "description": null, "quantity": 2,
                         "price": 10, "unit_price": 5, "tax_amount": 0, "final_price": 11.5, "RevenueCode": null}],
              "tenant": "t", "createdAt": "2024-03-02T08:30:00.000Z", "updatedAt": "2024-03-02T08:30:00.000Z",
              "invoiceNo": "", "invoice_counter": 57})");
            e["invoice_number"] = "INV-2024-0" + std::to_string(3100 + i);
            // Squares the index so that the amounts grow in width: 1500, 2750, 6500, 12750, 21500
            // and 32750.
            e["total"]["amount_tax_included"] = 1500 + 1250 * i * i;
            entries.push_back(e);
        }
        // Queued before the invoices page opens, as the history is requested from then on.
        authority.enqueue("POST", "/invoice/invoice/agent-invoice-list",
                          ScriptedReply::json(200, QByteArray::fromStdString(Json({{"data", entries}}).dump())));
        app->invoices().setSelectedInvoice(app->invoices().invoiceAt(app->invoices().count() - 1));
        root->home().setActivePage(HomePages::invoices);
        auto* invoices = qobject_cast<InvoicePage*>(qobject_cast<HomeFrame*>(window.frame())->page());
        if (!invoices) return;
        invoices->state().onTabChange(InvoicePageState::historyTab);
        // Not loading could also mean that loading has not begun, so the wait asks for entries as
        // well.
        waitFor([&] { return !invoices->state().isLoading() && !invoices->state().syncedInvoices().empty(); });
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("history_%1x%2").arg(size.width()).arg(size.height()));
        }
        // Switches to the custom period, whose from-date button the loop below clicks to open the
        // date picker.
        invoices->state().onDropDownSelection(QStringLiteral("Custom"));
        waitFor([&] { return !invoices->state().isLoading(); });
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            QTest::qWait(200);
            QTest::mouseClick(invoices->findChild<QPushButton*>(QStringLiteral("fromDateButton")), Qt::LeftButton);
            QWidget* picker = window.findChild<QWidget*>(QStringLiteral("dateDialog"));
            savePopup(window, picker, QStringLiteral("history_date_picker_%1x%2").arg(size.width()).arg(size.height()));
            if (picker) picker->close();
            // Closing the picker may set off a new load, so the next round starts only when the
            // history is idle again.
            waitFor([&] { return !invoices->state().isLoading(); });
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        authority.enqueue("POST", "/invoice/invoice/agent-invoice-list", ScriptedReply::json(503, R"({"message":"down"})"));
        invoices->state().onDropDownSelection(QStringLiteral("Month"));
        // Waits for the failure flag too, since the end of loading alone does not tell this case
        // from a successful load.
        waitFor([&] { return !invoices->state().isLoading() && invoices->state().historyFailed(); });
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("history_failed_%1x%2").arg(size.width()).arg(size.height()));
        }
        authority.enqueue("POST", "/invoice/invoice/agent-invoice-list", ScriptedReply::json(200, R"({"data":[]})"));
    }

    // The bulk upload tab with a history, mid-upload; the bills page with a
    // few bills, one bill's details, the bank dialog and the bill document.
    void shotBulkUploadAndBills(MainWindow& window) {
        while (!SnackBarHost::of(&window)->current().isEmpty()) SnackBarHost::of(&window)->expire();
        Json jobs = Json::array();
        // One state for each of the five jobs, picked by index. The array and the loop limit have
        // to change together.
        const char* states[] = {"COMPLETED", "INITIATED", "JOB_STARTED", "UPLOADED", "COMPLETED"};
        for (int i = 0; i < 5; ++i) {
            // The counts add up: job 0 has 110 successes and 8 failures out of 118 processed, with
            // 2 of its 120 items still open. The dates put a single digit after a fixed zero, so
            // the pattern holds for at most nine jobs.
            Json job = {{"status", states[i]}, {"_id", "job" + std::to_string(i)}, {"jobType", "INVOICE_IMPORT"},
                        {"stats", {{"totalItems", 120 + i}, {"totalProcessed", 118 + i}, {"success", 110 + i}, {"failed", 8}}},
                        {"createdAt", "2026-04-0" + std::to_string(i + 1) + "T09:00:00Z"},
                        {"updatedAt", "2026-04-0" + std::to_string(i + 1) + "T09:30:00Z"},
                        {"inputSheet", "https://storage.test/in.xlsx"}, {"outputSheet", "https://storage.test/out.xlsx"}};
            jobs.push_back(job);
        }
        // Kept as bytes because the same list is sent twice: when the tab opens and again after
        // the upload.
        const QByteArray history = QByteArray::fromStdString(Json({{"data", jobs}}).dump());
        authority.enqueue("GET", "/bulk-upload/bulk-import-report/list", ScriptedReply::json(200, history));
        root->home().setActivePage(HomePages::invoices);
        auto* invoices = qobject_cast<InvoicePage*>(qobject_cast<HomeFrame*>(window.frame())->page());
        // Clears the selected invoice before the tab changes, so no invoice detail is carried over
        // from the earlier step.
        app->invoices().setSelectedInvoice(nullptr);
        invoices->state().onTabChange(InvoicePageState::bulkUploadTab);
        auto* bulk = qobject_cast<InvoiceBulkUpload*>(invoices->bulkUpload());
        if (!bulk) {
            std::fprintf(stderr, "no bulk upload tab\n");
            return;
        }
        // The row count shows that the reply has reached the table; the literal 5 follows the
        // number of jobs above.
        waitFor([&] { return bulk->state().history().rowCount() == 5 && !bulk->state().loading(); });
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("bulk_upload_%1x%2").arg(size.width()).arg(size.height()));
        }
        const QString sheet = QDir(folder_).filePath(QStringLiteral("march_sales.xlsx"));
        QFile file(sheet);
        // Eight bytes are enough here: the step needs a file that exists at a real path, and the
        // scripted reply to the upload does not depend on the content. It is closed before use so
        // that the bytes are on disk.
        if (file.open(QIODevice::WriteOnly)) file.write("PK sheet");
        file.close();
        bulk->state().chooseExcelFile(sheet);
        // The native file dialog is skipped, so the state and the visible path field are each set
        // by hand.
        bulk->findChild<QLineEdit*>(QStringLiteral("excelPath"))->setText(sheet);
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("bulk_chosen_%1x%2").arg(size.width()).arg(size.height()));
        }
        // Both replies are held back so that the upload is still running while the two uploading
        // pictures are taken. Each save() alone waits 600 ms, so a longer wait there calls for
        // longer delays here.
        authority.enqueue("POST", "/bulk-upload/bulk-invoice-import", ScriptedReply::json(200, "{}", 1500));
        authority.enqueue("GET", "/bulk-upload/bulk-import-report/list", ScriptedReply::json(200, history, 1000));
        window.resize(1280, 800);
        QTest::mouseClick(bulk->findChild<QPushButton*>(QStringLiteral("uploadButton")), Qt::LeftButton);
        save(window, QStringLiteral("bulk_uploading_1280x800"));
        window.resize(800, 400);
        save(window, QStringLiteral("bulk_uploading_800x400"));
        // Compares the full message text, so a change of wording in the page makes this wait run
        // out. The name bulk_uploaded then tells save() to leave the message on screen.
        waitFor([&] { return SnackBarHost::of(&window)->current() == QStringLiteral("File Uploaded Successfully"); });
        window.resize(1280, 800);
        save(window, QStringLiteral("bulk_uploaded_1280x800"));
        while (!SnackBarHost::of(&window)->current().isEmpty()) SnackBarHost::of(&window)->expire();

        // The bills.
        Json bills = Json::array();
        for (int i = 0; i < 5; ++i) {
            // Only the first bill carries an old debt: its total is 15000 and its due amount 15000
            // + 4000 = 19000. For the others, due equals total, as in 17500 for the second.
            bills.push_back({{"user", "Mama Put Restaurant Ltd"}, {"billNumber", "TCB-2026-0" + std::to_string(1040 + i)},
                             {"totalAmount", 15000 + 2500 * i}, {"totalDue", 15000 + 2500 * i + (i == 0 ? 4000 : 0)},
                             {"previousOutstanding", i == 0 ? 4000 : 0}, {"status", i < 2 ? "OPEN" : "PAID"},
                             {"dueDate", "2026-0" + std::to_string(4 - (i % 3)) + "-15T00:00:00.000Z"},
                             {"startDate", "2026-0" + std::to_string(3 - (i % 3)) + "-01T00:00:00.000Z"},
                             {"endDate", "2026-0" + std::to_string(3 - (i % 3)) + "-28T00:00:00.000Z"},
                             {"createdAt", "2026-04-02T09:00:00.000Z"}, {"updatedAt", "2026-04-02T09:00:00.000Z"}});
        }
        // The page makes two requests, one for the bills and one for the tax total, so both
        // replies are queued before it opens.
        authority.enqueue("GET", "/subscription-payments/agent-invoice/list",
                          ScriptedReply::json(200, QByteArray::fromStdString(Json({{"data", bills}}).dump())));
        authority.enqueue("POST", "/dashboard/bulk-analytic-report/filter",
                          ScriptedReply::json(200, R"({"data":{"agent-total-tax":{"totaltax":"182437.125"}}})"));
        root->home().setActivePage(HomePages::myInvoices);
        auto* page = qobject_cast<MyInvoicePage*>(qobject_cast<HomeFrame*>(window.frame())->page());
        // Either reply may arrive first, so both the five bills and a tax total above zero are
        // awaited.
        waitFor([&] { return page && page->state().bills().size() == 5 && page->state().taxTotal() > 0; });
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("bills_%1x%2").arg(size.width()).arg(size.height()));
        }
        window.resize(1280, 800);
        // Holds its own share of the bill, so the bill stays alive for the dialog and the document
        // even if the page replaces its list.
        const std::shared_ptr<MyInvoices> first = page->state().bills().front();
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            QTest::qWait(200);
            // Opened anew for each size, so it is placed for the current window, and dismissed
            // with reject() after the picture.
            auto* dialog = openBankListDialog(first, urlLauncherOf(root->services()), settings, page);
            savePopup(window, dialog, QStringLiteral("bank_dialog_%1x%2").arg(size.width()).arg(size.height()));
            dialog->reject();
        }
        window.resize(1280, 800);
        page->state().openMyInvoiceDetails(first);
        for (QSize size : {QSize(1280, 800), QSize(800, 400)}) {
            window.resize(size);
            save(window, QStringLiteral("bill_details_%1x%2").arg(size.width()).arg(size.height()));
        }
        window.resize(1024, 600);
        authority.enqueue("GET", "/logo.png", {200, "OK", {{"Content-Type", "image/png"}}, logoPng()});
        // run() drives the asynchronous save to its end and returns the path of the document,
        // which is written to the same folder as the pictures.
        const QString pdf = run(saveBill({app->http(), app->store(), *clock, folder_, settings}, first));
        std::printf("%s\n", qPrintable(pdf));
    }

    // Draws the logo in code, so no image file is needed: a circle 80 wide in a 120 by 80 picture,
    // with 20 transparent pixels on each side. The transparency shows how the documents handle an
    // alpha channel.
    QByteArray logoPng() {
        QImage logo(120, 80, QImage::Format_ARGB32);
        logo.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // image is encoded.
            QPainter p(&logo);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(0x73, 0x7C, 0xF4));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(20, 0, 80, 80));
        }
        return pngBytes(logo);
    }

    // A tax invoice with a logo, for a look page by page (pdftoppm).
    void savePdf() {
        // The reply must be waiting before saveInvoice() runs, because the logo is fetched while
        // the document is made.
        authority.enqueue("GET", "/logo.png", {200, "OK", {{"Content-Type", "image/png"}}, logoPng()});
        auto user = signedInUser(app->store());
        user->logoUrl = QString(authority.baseUrl() + QStringLiteral("/logo.png")).toStdString();
        user->gstNo = "TIN-0042";
        user->phone = "+234 801 234 5678";
        // Writes the changed user back under the key of the signed-in user. The logo address and
        // tax number stay in the store for the later steps.
        app->store().box("user_auth").put("authorized_user", store::Value(user));
        // Works on a copy, so the queued invoice keeps its two lines and its own totals.
        auto invoice = std::make_shared<Invoice>(*app->invoices().invoiceAt(app->invoices().count() - 1));
        // Adds a third line as a copy of the first, which is then given a name long enough to
        // wrap.
        invoice->items.resize(3, invoice->items[0]);
        invoice->items[2].name = "A line with a much longer name that has to wrap inside its column of the table";
        // 0.1 + 0.2 is 0.30000000000000004 in binary floating point, so the document shows whether
        // amounts are rounded for print.
        invoice->total.taxes = {Taxes(225, "VAT"), Taxes(0.1 + 0.2, "CONSUMPTIONTAX")};
        const QString path = run(saveInvoice({app->http(), app->store(), *clock, folder_, settings}, invoice));
        std::printf("%s\n", qPrintable(path));
    }

    // The configuration page for a point-of-sale, a database and an OAuth
    // system, and the log page, at the smallest and a large window.
    void settingsPages(MainWindow& window) {
        // Gives the error view of the log page an entry to show; the request rows for its other
        // view are added below.
        app->logs().createLog(QStringLiteral("Sync failed"), QStringLiteral("timeout"));
        ThirdPartyConfigStore configs(app->store(), app->logs());
        // A saved point-of-sale key and venue: dots on their own form, and
        // never in clear on the forms the drop-down switches to.
        ThirdPartyConfig semper;
        semper.integrationSystem = "semperPOS";
        semper.scheduleDuration = 5;
        semper.scheduleDurationUnit = "Minutes";
        semper.integrationKey = "sk-live-42";
        semper.integrationApiVersion = "venue-9";
        semper.integrationBaseUrl = "https://pos.example";
        configs.configure(semper, clock->t);
        // Adds a history entry for two systems, separate from the configuration saved above.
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
            // The index fills the last digit of the seconds, which keeps the time valid for up to
            // nine rows. The line break puts the time on a second line of the title.
            row->title = "Transport Post Data\n2024-01-31 10:00:0" + std::to_string(i) + ".123456";
            row->statusCode = "200";
            row->url = "https://pos.example/api/v1/invoices?page=" + std::to_string(i);
            row->requestBody = R"({"from":"2024-01-31T09:00:00.000","to":"2024-01-31T10:00:00.000"})";
            row->responseBody = R"({"data":[{"id":"A-1","total":1500.0}],"next":null})";
            row->headers = "{Content-Type: application/json, Authorization: }";
            app->store().box("RequestLog").add(store::Value(row));
        }
        // The composite flag marks the system that is also pictured with the tax break-up fields
        // filled in.
        const struct {
            const char* system;
            bool composite;
        } systems[] = {{"semperPOS", true}, {"supaware", false}, {"xero", false}};
        for (QSize size : {QSize(800, 400), QSize(1280, 800)}) {
            window.resize(size);
            for (const auto& s : systems) {
                // Set again for each system, and the page pointer is fetched again after it,
                // because a page change may replace the page.
                root->home().setActivePage(HomePages::systemConfiguration);
                auto* page = qobject_cast<SystemConfiguration*>(qobject_cast<HomeFrame*>(window.frame())->page());
                page->state().onThirdPartySystemChange(QString::fromLatin1(s.system));
                if (s.composite) {
                    page->state().onTaxBreakUpTypeChange(1);
                    // One field gets a number and the other a letter, so the picture shows a valid
                    // and an invalid entry side by side.
                    page->state().onTextChange(ConfigField::vat, QStringLiteral("7.5"));
                    page->state().onTextChange(ConfigField::consumptionTax, QStringLiteral("x"));
                }
                const QString suffix = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
                save(window, QStringLiteral("settings_") + QString::fromLatin1(s.system) + suffix);
                // Only the 400 high window gets a second picture, scrolled to the end of the form.
                if (size.height() == 400) {
                    // The rest of the form, scrolled to the end.
                    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("systemConfigurationScroll"));
                    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                    save(window, QStringLiteral("settings_") + QString::fromLatin1(s.system) + suffix +
                                     QStringLiteral("_end"));
                }
            }
            // Eleven calls reach developer mode without clicking, the same number as the clicks in
            // runAll(). The page change after them is what brings the "Logs" tab into view.
            for (int i = 0; i < 11; ++i) root->dev().timerFunction();
            root->home().setActivePage(HomePages::systemConfiguration);
            auto* page = qobject_cast<SystemConfiguration*>(qobject_cast<HomeFrame*>(window.frame())->page());
            page->state().onThirdPartySystemChange(QStringLiteral("oraclePMS"));
            page->state().onConfigSave();
            SnackBarHost::of(&window)->expire();
            save(window, QStringLiteral("settings_developer_%1x%2").arg(size.width()).arg(size.height()));
            root->home().setActivePage(HomePages::logs);
            auto* logs = qobject_cast<RequestLogs*>(qobject_cast<HomeFrame*>(window.frame())->page());
            // Opens the details of the first row, which exists because the rows were added before
            // the loop.
            logs->state().onShowDetailPress(0);
            QTest::qWait(10);
            save(window, QStringLiteral("logs_%1x%2").arg(size.width()).arg(size.height()));
            // Switches from the request rows to the errors, where the entry logged at the start of
            // this method appears.
            logs->state().toggleView();
            QTest::qWait(10);
            save(window, QStringLiteral("logs_errors_%1x%2").arg(size.width()).arg(size.height()));
            // Takes developer mode back, so the second size begins with the plain settings pages
            // and the later steps are not affected.
            root->dev().resetCount();
        }
        // Returns to the size that runAll() set before this call, as the next pictures are taken
        // without resizing.
        window.resize(1024, 600);
    }

    // A popup is a window of its own: paint it over the main window's picture.
    void savePopup(QWidget& window, QWidget* popup, const QString& name) {
        // A missing popup is reported and skipped, so the rest of the run still happens. Callers
        // that close the popup afterwards need their own null check.
        if (!popup) {
            std::fprintf(stderr, "no popup for %s\n", qPrintable(name));
            return;
        }
        QTest::qWait(300);
        // Goes through screen coordinates, because the two windows have no common parent to map
        // in. With the window at 100, 50 and the popup at 400, 200, the popup is drawn at 300,
        // 150; what lies outside the window's picture is cut off.
        const QPoint at = window.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
        QPixmap shot = window.grab();
        QPainter q(&shot);
        q.drawPixmap(at, popup->grab());
        // Ends painting before the pixmap is written, as a pixmap should not be in use by a
        // painter when it is saved.
        q.end();
        const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
        shot.save(path);
        std::printf("%s\n", qPrintable(path));
    }

    // Shows the widget, clears waiting messages, lets the event loop run and then writes the
    // picture. That wait also lets scripted replies arrive, so a step that must be caught midway
    // needs a reply that takes longer.
    void save(QWidget& widget, const QString& name) {
        widget.show();
        // Messages of earlier steps would cover the page (the shots of a message keep theirs).
        const bool showsMessage = name == QStringLiteral("home_snackbar") || name.startsWith(QStringLiteral("bulk_uploaded")) ||
                                  name.startsWith(QStringLiteral("login_failed"));
        // A dialog without a message host gives null here, and then there is nothing to clear.
        if (auto* host = SnackBarHost::of(&widget); host && !showsMessage)
            while (!host->current().isEmpty()) host->expire();
        QTest::qWait(600);  // let layouts and style sheets settle
        const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
        // A failed write is reported on the error stream and the run goes on with the next
        // picture.
        if (!widget.grab().save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        std::printf("%s\n", qPrintable(path));
    }
    // Absolute, as main() resolves it before the object is made, so a later change of the working
    // directory does not move the output.
    QString folder_;
};

}  // namespace tuvek::testing

int main(int argc, char** argv) {
    // Has to exist before any widget is created, and outlives the shots object declared after it.
    QApplication app(argc, argv);
    // Qt derives its default settings and data locations from these two names. An organization
    // name of its own keeps this program's data in its own place.
    QApplication::setOrganizationName(QStringLiteral("tuvek-shots"));
    QApplication::setApplicationName(QStringLiteral("tuvek_poc"));
    // Without an argument the pictures go to a screenshots folder under the working directory;
    // runAll() creates the folder if needed.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    tuvek::testing::ScreenShots shots(QDir(folder).absolutePath());
    return shots.runAll();
}
