// Dialogs shown as popups close on a click outside them, answering nothing,
// and stay open on a click inside: the questions, date pickers, the users
// page's dialogs, the bank dialog and the changelog.

#include "screensFixture.h"

#include "answeredDialogs.h"

#include "models/myInvoice/myInvoices.h"
#include "models/user.h"
#include "pages/dashboard/changelogDialog.h"
#include "pages/dialogs.h"
#include "pages/invoice/invoicePage.h"
#include "pages/myInvoice/bankListDialog.h"
#include "pages/users/usersPage.h"
#include "platform/urlLauncher.h"
#include "states/invoiceStateProvider.h"
#include "states/userStateProvider.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

namespace tuvek::testing {
namespace {

class NoBrowser final : public UrlLauncher {
public:
    QList<QUrl> opened;
    bool canOpen(const QUrl&) const override { return true; }
    bool open(const QUrl& url) override {
        opened << url;
        return true;
    }
};

class PopupsTest : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        signIn();
        probe->answer = FakeProbe::Answer::noAddress;
        window.resize(1024, 600);
        window.show();
        // Clicks go to the native window handle, which exists only once the window has been shown,
        // so no test starts before the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        // A failed ASSERT can leave a popup up, so what remains is hidden before the base tears
        // down. Each round hides the active popup and then looks for another; the limit of 10 ends
        // the loop even if hiding one has no effect.
        for (int i = 0; i < 10 && QApplication::activePopupWidget(); ++i) QApplication::activePopupWidget()->hide();
        ScreensFixture::TearDown();
    }
    // A click where the platform puts it: on the main window, which a popup
    // takes while it is up.
    void clickWindowAt(QPoint at) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at); }
    // The users page over the window, with one user; null when the user did not come.
    UsersPage* openUsersPage(Dialogs& dialogs, const QList<NetInterface>& interfaces) {
        // The list is captured by reference, so a test can change it later and the page sees the
        // change. It has to stay alive for as long as the page may ask for it.
        auto* users = new UsersPage(app->users(), dialogs, [&interfaces] { return interfaces; }, &window);
        users->resize(window.size());
        users->show();
        // The new user does not have to be there when addUser returns, hence the wait. It needs a
        // count of exactly 1, so the list must start empty.
        app->users().addUser(QStringLiteral("Till 1"));
        return waitFor([&] { return app->users().users().size() == 1; }) ? users : nullptr;
    }

    // Parent of the pages and dialogs: findChild finds popups by name through it, and children
    // still left are destroyed with it.
    QWidget window;
};

TEST_F(PopupsTest, EveryPopupClosesOnAClickOutsideItAndOnlyThen) {
    WidgetDialogs real;
    NoBrowser browser;
    // Empty means the callback has not run, which differs from -1, the answer given on closing
    // without a choice.
    std::optional<int> answer;
    // The outer optional tells whether the callback ran, the inner one whether it brought a date.
    // Closing the picker must leave the outer set and the inner empty.
    std::optional<std::optional<QDate>> date;
    QList<NetInterface> interfaces{{QStringLiteral("eth0"), {QStringLiteral("192.168.1.20")}}};
    UsersPage* users = openUsersPage(real, interfaces);
    ASSERT_TRUE(users);
    // The amounts agree with each other: 5000 plus 2500 outstanding makes the 7500 due.
    const auto bill = std::make_shared<MyInvoices>(MyInvoices::fromJson(Json::parse(
        R"({"user":"Mama Put Ltd","billNumber":"B1","totalAmount":5000,"totalDue":7500,"previousOutstanding":2500,
            "status":"OPEN","dueDate":"2026-04-15T00:00:00.000Z","startDate":"2026-03-01T00:00:00.000Z",
            "endDate":"2026-03-31T00:00:00.000Z","createdAt":"2026-04-02T09:00:00.000Z",
            "updatedAt":"2026-04-02T09:00:00.000Z"})")));

    // open returns the popup to click on, and a null from it fails the test. closedCheck runs only
    // after that popup has gone.
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
        std::function<void()> closedCheck;  // what closing without a choice did
    } cases[] = {
        {"question",
         [&]() -> QWidget* {
             real.ask(&window, {QString(), QStringLiteral("Do you want to delete the user?"),
                                {QStringLiteral("No"), QStringLiteral("Yes")}},
                      [&](int a) { answer = a; });
             // The dialog is looked up by name, so one left over from an earlier case could be
             // found instead; the flush at the end of each round prevents that.
             return window.findChild<QDialog*>(QStringLiteral("questionDialog"));
         },
         [&] {
             ASSERT_TRUE(answer);
             // -1 lies outside the positions of the two buttons, 0 and 1, so it cannot be mistaken
             // for "No".
             EXPECT_EQ(*answer, -1);
         }},
        {"date picker",
         [&]() -> QWidget* {
             real.pickDate(&window, {QDate(2000, 1, 1), QDate(2101, 1, 1), QDate(2024, 3, 1)},
                           [&](std::optional<QDate> d) { date = d; });
             return window.findChild<QDialog*>(QStringLiteral("dateDialog"));
         },
         [&] {
             ASSERT_TRUE(date);
             EXPECT_FALSE(*date);
         }},
        {"create user", [&]() -> QWidget* { return users->openCreateUser(); },
         [&] { EXPECT_EQ(app->users().users().size(), 1u); }},
        {"connection data", [&]() -> QWidget* { return users->openUserConfigQr(app->users().users()[0]); }, [] {}},
        {"no network",
         [&]() -> QWidget* {
             // Emptied for good, since nothing fills the list again. The connection data case
             // needs the address and so has to come before this one.
             interfaces.clear();
             return users->openUserConfigQr(app->users().users()[0]);
         },
         [] {}},
        {"bank", [&]() -> QWidget* { return openBankListDialog(bill, browser, settings, &window); },
         [&] { EXPECT_TRUE(browser.opened.isEmpty()); }},
        {"changelog", [&]() -> QWidget* { return showChangelog(&window, {QStringLiteral("Profile UI fixed")}); }, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing may delete the popup or only hide it. The QPointer turns null in the first case,
        // so the checks below test it before using it.
        QPointer<QWidget> popup = c.open();
        ASSERT_TRUE(popup);
        ASSERT_TRUE(waitFor([&] { return popup->isVisible(); }));
        EXPECT_EQ(QApplication::activePopupWidget(), popup.data());
        // Inside, on its edge: it stays.
        const QPoint inside = window.mapFromGlobal(popup->mapToGlobal(QPoint(2, 2)));
        // The inside point must keep clear of the corner where the outside click lands. A popup at
        // (300, 100) in the window gives (302, 102) and passes; one at (0, 0) gives (2, 2), within
        // the 5 by 5 square, and stops the test.
        ASSERT_FALSE(QRect(QPoint(0, 0), QSize(5, 5)).contains(inside));
        clickWindowAt(inside);
        EXPECT_TRUE(popup && popup->isVisible());
        // Outside, on the page under it: it goes, answering nothing.
        clickWindowAt(QPoint(3, 3));
        ASSERT_TRUE(waitFor([&] { return !popup || !popup->isVisible(); }));
        // An ASSERT that fails in here leaves only the lambda, so the loop still goes on to the
        // next case.
        c.closedCheck();
        // Carries out pending deleteLater calls now, so that a closed popup is gone before the
        // next one opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PopupsTest, TheHistoryDatePickerClosesOnAClickOutsideAndTheListLoadsAgain) {
    // A standing handler rather than one queued reply, because the list loads more than once in
    // this test.
    authority.handle("POST", "/invoice/invoice/agent-invoice-list",
                     [](const RecordedRequest&) { return ScriptedReply::json(200, R"({"data":[]})"); });
    auto* page = new InvoicePage({app->invoices(), app->http(), app->env(), app->store(), *clock},
                                 {app->http(), app->store(), *clock, app->options().downloadsDir, settings}, &window);
    page->resize(window.size());
    page->show();
    ASSERT_TRUE(waitFor([&] { return !page->state().isLoading(); }));
    page->state().onDropDownSelection(QStringLiteral("Custom"));
    // Lets the load after choosing "Custom" finish, so that the count taken next is settled.
    ASSERT_TRUE(waitFor([&] { return !page->state().isLoading(); }));
    // Taken before the picker opens, as the base for the last check: with 2 loads so far, closing
    // must bring the count to exactly 3.
    const qsizetype loads = authority.requestsTo("/invoice/invoice/agent-invoice-list").size();
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("fromDateButton")), Qt::LeftButton);
    QPointer<QDialog> picker = window.findChild<QDialog*>(QStringLiteral("dateDialog"));
    ASSERT_TRUE(picker);
    ASSERT_TRUE(waitFor([&] { return picker->isVisible(); }));
    clickWindowAt(QPoint(3, 3));
    ASSERT_TRUE(waitFor([&] { return !picker || !picker->isVisible(); }));
    // Closed without a date, the list loads again with the dates it had.
    ASSERT_TRUE(waitFor([&] { return authority.requestsTo("/invoice/invoice/agent-invoice-list").size() == loads + 1; }));
}

// The names a screen reader reads under an accessible node: its buttons' and
// its texts', at any depth.
void collectNames(QAccessibleInterface* node, QStringList& buttons, QStringList& texts, int depth = 0) {
    // The depth limit ends the walk even in a very deep tree. The starting node is at depth 0 and
    // its own name is not collected, only those of the nodes below it.
    if (!node || depth > 12) return;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child) continue;
        if (child->role() == QAccessible::Button) buttons << child->text(QAccessible::Name);
        if (child->role() == QAccessible::StaticText) texts << child->text(QAccessible::Name);
        // A button or text is searched as well as listed, so names nested inside it are found too.
        collectNames(child, buttons, texts, depth + 1);
    }
}

// While a popup is up it is a dialog among the application's accessible
// children, holding its buttons and texts, as a screen reader reads them; once
// closed it is gone from there.
TEST_F(PopupsTest, AnOpenPopupIsADialogAScreenReaderReaches) {
    WidgetDialogs real;
    QList<NetInterface> interfaces{{QStringLiteral("eth0"), {QStringLiteral("192.168.1.20")}}};
    UsersPage* users = openUsersPage(real, interfaces);
    ASSERT_TRUE(users);

    struct Case {
        const char* name;
        std::function<QWidget*()> open;
        // Names that must be among the buttons found; others beside them do not fail the case.
        QStringList buttons;
        QString text;  // one text it shows; empty: none checked
    } cases[] = {
        {"delete question",
         [&]() -> QWidget* {
             real.ask(&window, {QString(), QStringLiteral("Do you want to delete the user?"),
                                {QStringLiteral("No"), QStringLiteral("Yes")}},
                      [](int) {});
             // The answer callback above is empty because this test looks only at what is exposed;
             // the answers are checked in the test of outside clicks.
             return window.findChild<QDialog*>(QStringLiteral("questionDialog"));
         },
         {QStringLiteral("No"), QStringLiteral("Yes")}, QStringLiteral("Do you want to delete the user?")},
        {"create user", [&]() -> QWidget* { return users->openCreateUser(); },
         {QStringLiteral("Cancel"), QStringLiteral("Create")}, QString()},
        {"connection data", [&]() -> QWidget* { return users->openUserConfigQr(app->users().users()[0]); },
         {QStringLiteral("Show Text"), QStringLiteral("Close")}, QString()},
        {"date picker",
         [&]() -> QWidget* {
             real.pickDate(&window, {QDate(2000, 1, 1), QDate(2101, 1, 1), QDate(2024, 3, 1)},
                           [](std::optional<QDate>) {});
             return window.findChild<QDialog*>(QStringLiteral("dateDialog"));
         },
         {QStringLiteral("OK"), QStringLiteral("Cancel")}, QString()},
        {"changelog", [&]() -> QWidget* { return showChangelog(&window, {QStringLiteral("Profile UI fixed")}); },
         {QStringLiteral("Close")}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> popup = c.open();
        ASSERT_TRUE(popup);
        ASSERT_TRUE(waitFor([&] { return popup->isVisible(); }));
        // The popup has the window as its parent widget, yet it must be listed directly under the
        // application, so the search starts there and matches on the object itself rather than on
        // a name.
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
        ASSERT_TRUE(application);
        QAccessibleInterface* dialog = nullptr;
        for (int i = 0; i < application->childCount(); ++i)
            if (QAccessibleInterface* child = application->child(i); child && child->object() == popup.data())
                dialog = child;
        ASSERT_TRUE(dialog) << "not among the application's children";
        EXPECT_EQ(dialog->role(), QAccessible::Dialog);
        // Checks the link the other way round: the application must also give an index for the
        // child it has just listed.
        EXPECT_GE(application->indexOfChild(dialog), 0);
        QStringList buttons;
        QStringList texts;
        collectNames(dialog, buttons, texts);
        for (const QString& button : c.buttons) EXPECT_TRUE(buttons.contains(button)) << button.toStdString();
        if (!c.text.isEmpty()) EXPECT_TRUE(texts.contains(c.text)) << texts.join(u'|').toStdString();

        clickWindowAt(QPoint(3, 3));
        ASSERT_TRUE(waitFor([&] { return !popup || !popup->isVisible(); }));
        // This runs before the deferred deletes, so a popup that is hidden but not yet destroyed
        // must already be off the list. If it has been destroyed, the null check passes it, and a
        // child without an object is not taken for it.
        for (int i = 0; i < application->childCount(); ++i) {
            QAccessibleInterface* child = application->child(i);
            EXPECT_FALSE(child && popup && child->object() == popup.data());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace tuvek::testing
