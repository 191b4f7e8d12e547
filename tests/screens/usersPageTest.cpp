// The API client users page: list, search, create, delete and the
// connection dialog with its host choice.

#include "screensFixture.h"

#include "answeredDialogs.h"

#include "pages/users/usersPage.h"
#include "states/userStateProvider.h"
#include "store/store.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

namespace tuvek::testing {
namespace {

NetInterface iface(const char* name, std::initializer_list<const char*> addresses) {
    NetInterface i{QString::fromLatin1(name), {}};
    for (const char* a : addresses) i.addresses << QString::fromLatin1(a);
    return i;
}

TEST(HostChoice, FirstAddressFrom192OnAnInterfaceNotNamedVirtual) {
    struct Case {
        const char* name;
        QList<NetInterface> interfaces;
        const char* host;
    } cases[] = {
        {"plain", {iface("eth0", {"10.0.0.2", "192.168.1.20"})}, "192.168.1.20"},
        {"Virtual skipped", {iface("VirtualBox Host-Only", {"192.168.56.1"}), iface("eth0", {"192.168.1.7"})}, "192.168.1.7"},
        {"only Virtual", {iface("Hyper-V Virtual Ethernet", {"192.168.56.1"})}, ""},
        {"lower-case virtual kept", {iface("virtual0", {"192.168.9.9"})}, "192.168.9.9"},
        {"only 10.x", {iface("eth0", {"10.1.2.3"})}, ""},
        {"IPv6 only", {iface("eth0", {"fd00::1"})}, ""},
        {"none", {}, ""},
        {"interface order", {iface("wlan0", {"192.168.0.4"}), iface("eth0", {"192.168.0.3"})}, "192.168.0.4"},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseHostAddress(c.interfaces), QString::fromLatin1(c.host)) << c.name;
    // The connection text has six parts in a fixed order, joined by "__#__": the address without a
    // port, the two ports, then the name, key and secret of the user.
    EXPECT_EQ(connectionText(QStringLiteral("192.168.1.20"), User("Shop", "KEY12345", "SECRET0123456789")),
              QStringLiteral("http://192.168.1.20__#__50051__#__8080__#__Shop__#__KEY12345__#__SECRET0123456789"));
}

class UsersPageTest : public ScreensFixture {
protected:
    UsersPage& openPage() {
        // The page receives a function and not a list, so a test can change the interfaces member
        // later and the next connection dialog sees the new network.
        page = std::make_unique<UsersPage>(app->users(), answered, [this] { return interfaces; });
        page->resize(1000, 600);
        page->show();
        return *page;
    }
    QStringList shownNames() {
        QStringList names;
        // Rows without a clientName property are passed over, so only rows that stand for a user
        // are counted.
        for (auto* row : page->findChildren<QFrame*>(QStringLiteral("userRow")))
            if (!row->property("clientName").isNull()) names << row->property("clientName").toString();
        return names;
    }
    // Goes through the real dialog: the button stays disabled until something is typed, and the
    // key events enable it. A single blank is enough, as the test below relies on.
    void create(const QString& name) {
        QDialog* dialog = page->openCreateUser();
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("clientNameField"));
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("createButton"));
        EXPECT_FALSE(button->isEnabled());
        QTest::keyClicks(field, name);
        EXPECT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Runs the event loop for a moment so that pending signals and repaints are handled before the
    // widgets are read.
    void settle() { QTest::qWait(20); }

    AnsweredDialogs answered;
    QList<NetInterface> interfaces{iface("eth0", {"192.168.1.20"})};
    // Declared last so that it is destroyed first, while the dialogs and interfaces it refers to
    // still exist.
    std::unique_ptr<UsersPage> page;
};

TEST_F(UsersPageTest, CreateSearchAndDelete) {
    openPage();
    EXPECT_TRUE(shownNames().isEmpty());
    // Names need not be unique or visible: two equal names and one blank make three users. The
    // generated key of eight characters tells the equal names apart.
    create(QStringLiteral("corner shop"));
    create(QStringLiteral("corner shop"));
    create(QStringLiteral(" "));
    ASSERT_TRUE(waitFor([&] { settle(); return shownNames().size() == 3; }));
    EXPECT_EQ(app->users().users()[0]->key.size(), 8u);
    EXPECT_NE(app->users().users()[0]->key, app->users().users()[1]->key);

    auto* search = page->findChild<QLineEdit*>(QStringLiteral("userSearch"));
    // The search ignores case, so capitals find both lower-case names and leave out the blank one.
    search->setText(QStringLiteral("CORNER"));
    settle();
    EXPECT_EQ(shownNames(), QStringList(2, QStringLiteral("corner shop")));
    search->setText(QStringLiteral("bakery"));
    settle();
    EXPECT_TRUE(shownNames().isEmpty());
    // The label is asserted to exist first, since the next line reads its text through the
    // pointer.
    ASSERT_TRUE(page->findChild<QLabel*>(QStringLiteral("userNotFound")));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("userNotFound"))->text(), QStringLiteral("User not found!"));
    search->setText(QStringLiteral("   "));  // blanks match every user
    settle();
    EXPECT_EQ(shownNames().size(), 3);
    search->clear();
    settle();

    // "No" keeps the user, "Yes" deletes it.
    const auto victim = app->users().users()[0];
    // The answers are used in order, each as an index into the buttons: 0 picks "No" for the first
    // question and 1 picks "Yes" for the second.
    answered.answers = {0, 1};
    page->removeUser(victim);
    settle();
    ASSERT_EQ(answered.asked.size(), 1u);
    EXPECT_EQ(answered.asked[0].text, QStringLiteral("Do you want to delete the user?"));
    EXPECT_EQ(answered.asked[0].buttons, QStringList({QStringLiteral("No"), QStringLiteral("Yes")}));
    EXPECT_EQ(app->users().users().size(), 3u);
    page->removeUser(victim);
    ASSERT_TRUE(waitFor([&] { settle(); return shownNames().size() == 2; }));
    // The row disappearing is not enough; the record must also be gone from the store. The victim
    // was copied out of the list beforehand, so its key can still be asked for here.
    EXPECT_FALSE(app->store().box("user").containsKey(victim->boxKey()));
}

TEST_F(UsersPageTest, ConnectionDialogShowsCodeOrTableOrTheNetworkMessage) {
    app->users().addUser(QStringLiteral("Till 1"));
    openPage();
    ASSERT_TRUE(waitFor([&] { return app->users().users().size() == 1; }));
    const auto user = app->users().users()[0];
    // The cast is unchecked and holds only as long as openUserConfigQr returns a UserConfigQr.
    auto* dialog = static_cast<UserConfigQr*>(page->openUserConfigQr(user));
    EXPECT_EQ(dialog->connection(), connectionText(QStringLiteral("192.168.1.20"), *user));
    auto* code = dialog->findChild<QLabel*>(QStringLiteral("qrCode"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), QSize(200, 200));
    EXPECT_EQ(code->accessibleName(), QStringLiteral("qr code"));
    auto* flip = dialog->findChild<QPushButton*>(QStringLiteral("flipButton"));
    EXPECT_EQ(flip->text(), QStringLiteral("Show Text"));
    // One click switches from the code to the table, and the button text names the view that the
    // next click would bring. The table joins host and port into full addresses, unlike the
    // connection text, which keeps them apart.
    QTest::mouseClick(flip, Qt::LeftButton);
    EXPECT_EQ(flip->text(), QStringLiteral("Show Qr Code"));
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("connectionTable"));
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("http://192.168.1.20:50051"));
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("http://192.168.1.20:8080"));
    EXPECT_EQ(table->item(3, 1)->text(), QString::fromStdString(user->secret));
    dialog->close();

    // With only a 10.x address left, no host can be chosen, so a newly opened dialog has to show
    // the message and must not contain a code at all.
    interfaces = {iface("eth0", {"10.0.0.4"})};
    dialog = static_cast<UserConfigQr*>(page->openUserConfigQr(user));
    ASSERT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("noNetworkMessage")));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("qrCode")), nullptr);
}

}  // namespace
}  // namespace tuvek::testing
