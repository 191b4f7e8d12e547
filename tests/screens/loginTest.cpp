// The login page against a fake authority: what a sign-in stores and starts,
// what a failed one shows, and the window's close and tray.

#include "screensFixture.h"

#include "models/boxNames.h"
#include "models/userAuth.h"
#include "page_states/loginState.h"
#include "pages/components/loginTextField.h"
#include "pages/components/snackBar.h"
#include "pages/components/trayIcon.h"
#include "pages/home/homeFrame.h"
#include "pages/login/loginPage.h"
#include "pages/mainWindow.h"
#include "states/connectivityStateProvider.h"
#include "states/envState.h"
#include "states/homeStateProvider.h"
#include "store/store.h"

#include <QAction>
#include <QBoxLayout>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

namespace tuvek::testing {
namespace {

// The tests start the root, usually through startOnLogin, then drive the page by its widgets'
// object names with real key and mouse events. Replies are queued on the authority before the
// click that asks for them, and waitFor runs until the page state, the window's frame or the store
// has moved on. Results are then read from several sides: the stored user and the servers, the
// frame and snack bars, and the requests the authority recorded.
class LoginTest : public ScreensFixture {
protected:
    LoginPage* startOnLogin() {
        makeRoot().start();
        auto* page = qobject_cast<LoginPage*>(root->window().frame());
        // An EXPECT reports a wrong frame but carries on, because an ASSERT cannot be used in a
        // function that returns a value. Null then goes back to the caller, which can assert on
        // it.
        EXPECT_NE(page, nullptr);
        return page;
    }
    // The field must be the object name of a LoginTextField on this page. The keys go to its inner
    // line edit and add to the text already there.
    static void type(LoginPage* page, const char* field, const QString& text) {
        QTest::keyClicks(page->findChild<LoginTextField*>(QString::fromLatin1(field))->input(), text);
    }
    static QPushButton* loginButton(LoginPage* page) {
        return page->findChild<QPushButton*>(QStringLiteral("loginButton"));
    }
    // Gives the bars in the order they are shown: the current one first, then those waiting. With
    // A on screen and B and C queued the result is A, B, C; an empty current text means none is
    // showing.
    QStringList snackBars() {
        SnackBarHost* host = SnackBarHost::of(&root->window());
        QStringList all = host->waiting();
        if (!host->current().isEmpty()) all.prepend(host->current());
        return all;
    }
    bool userStored() { return signedInUser(app->store()) != nullptr; }
};

TEST_F(LoginTest, ASuccessfulLoginStoresTheUserStartsBothServersAndLandsOnTheDashboard) {
    scriptSignIn("PRIVATE-KEY-XYZ");
    LoginPage* page = startOnLogin();
    ASSERT_TRUE(page);
    // Both servers have to be off here, or finding them on after the sign-in would prove nothing.
    EXPECT_FALSE(servers->isRunning());
    EXPECT_FALSE(app->connectivity().isListening());
    // Home is moved off the dashboard first, so that the dashboard check at the end shows the
    // sign-in chose that page.
    root->home().setActivePage(HomePages::logs);
    QSignalSpy serversTold(servers.get(), &ApiServerProvider::changed);

    type(page, "userIdField", QStringLiteral(" agent@example.test "));
    type(page, "passwordField", QStringLiteral("pa ss "));
    QTest::mouseClick(loginButton(page), Qt::LeftButton);
    // Read straight after the click, with no wait, so the swap from button to progress bar has to
    // happen within the click. isHidden looks at the widget's own flag and does not depend on its
    // parents being visible.
    EXPECT_TRUE(loginButton(page)->isHidden());
    EXPECT_FALSE(page->findChild<QProgressBar*>(QStringLiteral("loginProgress"))->isHidden());

    // Don't use page after this wait: replacing the window's frame destroys the page that was in
    // it, as the late answer test shows.
    ASSERT_TRUE(waitFor([&] { return qobject_cast<HomeFrame*>(root->window().frame()) != nullptr; }));
    const auto user = signedInUser(app->store());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->privateKey.value_or(""), "PRIVATE-KEY-XYZ");
    EXPECT_EQ(user->token.value_or(""), "tok-1");
    EXPECT_EQ(user->officeName.value_or(""), "Head Office");
    QFile boxFile(QString::fromStdString(app->store().box("user_auth").path()));
    ASSERT_TRUE(boxFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(boxFile.readAll().contains("PRIVATE-KEY-XYZ"));  // kept protected on disk

    EXPECT_TRUE(servers->isRunning());
    EXPECT_GE(serversTold.count(), 1);
    EXPECT_TRUE(app->connectivity().isListening());
    EXPECT_EQ(root->home().activePage(), HomePages::dashboard);
    auto* frame = qobject_cast<HomeFrame*>(root->window().frame());
    EXPECT_EQ(frame->page()->objectName(), QStringLiteral("page_dashboard"));
    EXPECT_EQ(app->env().getURL().environmentName, QStringLiteral("Production"));

    const auto login = authority.requestsTo("/cap/users/partner/login");
    ASSERT_EQ(login.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(login.first().body).object();
    EXPECT_EQ(body.value(QStringLiteral("email")).toString(), QStringLiteral("agent@example.test"));
    EXPECT_EQ(body.value(QStringLiteral("password")).toString(), QStringLiteral("pa ss"));
    EXPECT_EQ(body.value(QStringLiteral("deviceId")).toString(), QStringLiteral("00-1A-2B-3C-4D-5E"));
    EXPECT_EQ(login.first().header("x-encrypted-key"), QByteArray(kProductionKey));
    // The key request carries the token from the login reply, so it can only follow that reply.
    // Exactly one of each request is expected.
    const auto key = authority.requestsTo("/cap/users/partner/get-key-paire");
    ASSERT_EQ(key.size(), 1);
    EXPECT_EQ(key.first().header("Authorization"), QByteArray("Bearer tok-1"));
}

// The state's messages and error come as snack bars in order; the page stays
// with what was typed (the failures themselves: loginStateTest).
TEST_F(LoginTest, AFailedLoginShowsItsMessagesInOrderAndKeepsThePage) {
    authority.enqueue("POST", "/cap/users/partner/login", ScriptedReply::json(401, R"({"message":"Invalid credentials"})"));
    LoginPage* page = startOnLogin();
    ASSERT_TRUE(page);
    // The environment is chosen before the failing sign-in, and the last check finds it still set:
    // a refused login does not undo the choice.
    QTest::mouseClick(page->findChild<QRadioButton*>(QStringLiteral("radioSandBox")), Qt::LeftButton);
    type(page, "userIdField", QStringLiteral("someone"));
    QTest::mouseClick(loginButton(page), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !page->state().loading(); }));
    EXPECT_FALSE(loginButton(page)->isHidden());
    EXPECT_EQ(root->window().frame(), page);
    EXPECT_EQ(page->findChild<LoginTextField*>(QStringLiteral("userIdField"))->text(), QStringLiteral("someone"));
    // One 401 gives three bars here, with the reply's own message in the middle. The 401 in
    // EmptyFieldsAreSentAsTheyAre gives only two, so the first bar does not come with every
    // refusal.
    EXPECT_EQ(snackBars(), (QStringList{QStringLiteral("Contact QOVA Administrator"), QStringLiteral("Invalid credentials"),
                                        QStringLiteral("Exception: Unauthorized user")}));
    EXPECT_FALSE(userStored());
    EXPECT_FALSE(servers->isRunning());
    EXPECT_EQ(app->env().getURL().environmentName, QStringLiteral("SandBox"));
}

TEST_F(LoginTest, EmptyFieldsAreSentAsTheyAre) {
    authority.enqueue("POST", "/cap/users/partner/login", ScriptedReply::json(401, R"({"message":"Required"})"));
    LoginPage* page = startOnLogin();
    QTest::mouseClick(loginButton(page), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !page->state().loading(); }));
    const QJsonObject body =
        QJsonDocument::fromJson(authority.requestsTo("/cap/users/partner/login").first().body).object();
    // The default "absent" tells a missing key from an empty value: a body without the key would
    // give "absent" and fail, while an empty string passes.
    EXPECT_EQ(body.value(QStringLiteral("email")).toString(QStringLiteral("absent")), QString());
    EXPECT_EQ(body.value(QStringLiteral("password")).toString(QStringLiteral("absent")), QString());
    EXPECT_EQ(snackBars(), (QStringList{QStringLiteral("Required"), QStringLiteral("Exception: Unauthorized user")}));
}

// Only the page's part is dropped when its frame is replaced during the request. The sign-in
// itself runs on and stores the user, but it neither changes the frame nor starts the servers.
TEST_F(LoginTest, ALateAnswerAfterThePageHasGoneIsDropped) {
    ScriptedReply slow = ScriptedReply::json(200, loginReply(), 300);
    authority.enqueue("POST", "/cap/users/partner/login", slow);
    authority.enqueue("GET", "/cap/users/partner/get-key-paire", ScriptedReply::json(200, R"({"response":{"privateKey":"k"}})"));
    LoginPage* page = startOnLogin();
    // The QPointer turns null when the page is destroyed, which the plain pointer cannot tell.
    QPointer<LoginPage> watch(page);
    QTest::mouseClick(loginButton(page), Qt::LeftButton);
    auto* other = new QWidget;
    root->window().setFrame(other);
    ASSERT_TRUE(waitFor([&] { return watch.isNull(); }));
    ASSERT_TRUE(waitFor([&] { return userStored(); }));
    // Flushes are answered in order: once this one is, the sign-in has gone on
    // past its own.
    bool flushed = false;
    app->store().box(boxes::kUserAuth).flush([&](std::exception_ptr) { flushed = true; });
    ASSERT_TRUE(waitFor([&] { return flushed; }));
    // These checks expect that nothing happened, so without the flush above they could pass merely
    // by running too early.
    EXPECT_EQ(root->window().frame(), other);
    EXPECT_FALSE(servers->isRunning());
}

// The limit is exact: 999 stacks the radios and 1000 puts them side by side. Production is checked
// without a click, which is why the successful login above ends in that environment.
TEST_F(LoginTest, RadiosStackBelowAWindowWidthOf1000) {
    LoginPage* page = startOnLogin();
    auto* radios = page->findChild<QBoxLayout*>(QStringLiteral("environmentRadios"));
    ASSERT_TRUE(radios);
    root->window().resize(999, 600);
    EXPECT_EQ(radios->direction(), QBoxLayout::TopToBottom);
    root->window().resize(1000, 600);
    EXPECT_EQ(radios->direction(), QBoxLayout::LeftToRight);
    EXPECT_TRUE(page->findChild<QRadioButton*>(QStringLiteral("radioProduction"))->isChecked());
}

TEST_F(LoginTest, CloseHidesTheWindowAndTheTrayBringsItBackOrExits) {
    LoginPage* page = startOnLogin();
    MainWindow& window = root->window();
    EXPECT_EQ(window.size(), MainWindow::kSize);
    EXPECT_EQ(window.minimumSize(), MainWindow::kMinimumSize);
    // close() returns false because the window refuses the close event and hides instead, so the
    // application keeps running.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isHidden());
    page->tray()->showAction()->trigger();
    EXPECT_TRUE(window.isVisible());
    // A tray click on a window already showing leaves it showing; it is not a toggle.
    page->tray()->onClick();
    EXPECT_TRUE(window.isVisible());
    page->tray()->hideAction()->trigger();
    EXPECT_TRUE(window.isHidden());
    page->tray()->exitAction()->trigger();
    // The flag is off as soon as the action returns, while the quit may come later and is waited
    // for.
    EXPECT_FALSE(window.preventClose());
    ASSERT_TRUE(waitFor([&] { return quitCalls == 1; }));
}

TEST_F(LoginTest, WithoutATrayCloseMinimisesInstead) {
    // startOnLogin is not used here because it calls makeRoot with its defaults, and this test
    // needs the root without a tray.
    makeRoot(false).start();
    MainWindow& window = root->window();
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isMinimized());
    // Minimised must not also mean hidden, since with no tray the user would have nothing to bring
    // the window back with.
    EXPECT_FALSE(window.isHidden());
    EXPECT_EQ(quitCalls, 0);
}

}  // namespace
}  // namespace tuvek::testing
