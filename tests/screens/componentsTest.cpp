// The shared components, built offscreen and driven like a user would.

#include "pngBytes.h"

#include "pages/components/button.h"
#include "pages/components/dropDown.h"
#include "pages/components/loginTextField.h"
#include "pages/components/logoLabel.h"
#include "pages/components/profileMenu.h"
#include "pages/components/snackBar.h"
#include "pages/components/updateDialog.h"
#include "services/httpClient.h"
#include "support/qt/fakeHttpServer.h"
#include "support/qt/testHome.h"
#include "theme/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace tuvek {
namespace {

// Builds the shared components one at a time, without the app around them, and drives them with
// signals, key presses and mouse clicks. Handlers passed in as lambdas count or collect what a
// component reports, and the rest is read from its size, style sheet, text or pixels. The logo
// tests fetch from a local scripted HTTP server, where replies are queued first and the loading
// coroutine is then run to its end. Each test makes its own widgets, and no state passes from one
// to the next.
TEST(ComponentsTest, DropDownFiresOnEveryChoiceAndShowsOnlyWhatItsOwnerStores) {
    QStringList chosen;
    DropDown drop({QStringLiteral("Today"), QStringLiteral("Last 7 Days")},
                  [&](const QString& text) { chosen << text; }, std::nullopt);
    EXPECT_EQ(drop.comboBox()->currentIndex(), -1);
    EXPECT_EQ(drop.height(), 30);

    // Emitting activated by hand calls the connected handler at once, without opening the list.
    // The emission does not move the combo box's index by itself.
    Q_EMIT drop.comboBox()->activated(1);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("Last 7 Days")});
    EXPECT_EQ(drop.comboBox()->currentIndex(), -1);  // until the owner stores it

    drop.setValue(QStringLiteral("Last 7 Days"));
    // activated also fires when the current item is picked again, which an index change signal
    // would not do. Owners can therefore reload on a repeated choice.
    Q_EMIT drop.comboBox()->activated(1);  // the same item again
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_EQ(drop.comboBox()->currentText(), QStringLiteral("Last 7 Days"));
}

TEST(ComponentsTest, LoginFieldWidthFollowsTheWindow) {
    // Below a window width of 1600 the field takes 30 percent, from 1600 on 20 percent, with the
    // fraction dropped: 1599 gives 479.7 and so 479, 1600 gives 320, 1024 gives 307.2 and so 307.
    // The first two rows pin both sides of the limit, where the field gets narrower as the window
    // grows.
    struct Row {
        int window, field;
    } rows[] = {{1599, 479}, {1600, 320}, {1024, 307}, {2000, 400}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.window);
        LoginTextField field(QStringLiteral("User Id"));
        field.fitWindowWidth(r.window);
        EXPECT_EQ(field.width(), r.field);
    }
    LoginTextField password(QStringLiteral("Password"), true, false);
    EXPECT_EQ(password.input()->echoMode(), QLineEdit::Password);
    // Asks input methods not to offer word predictions while a password is typed.
    EXPECT_TRUE(password.input()->inputMethodHints() & Qt::ImhNoPredictiveText);
    QTest::keyClicks(password.input(), QStringLiteral(" secret "));
    EXPECT_EQ(password.text(), QStringLiteral(" secret "));  // not trimmed here
}

TEST(ComponentsTest, FilledAndOutlinedButtonsCallTheirHandlerOnEveryTap) {
    int filledTaps = 0, outlinedTaps = 0;
    Button filled(QStringLiteral("Save"), [&] { ++filledTaps; }, false, theme::white(), 8);
    Button outlined(QStringLiteral("Save"), [&] { ++outlinedTaps; }, true, theme::white(), 8);
    // Clicks alternate between the two buttons, so the separate counters would show a handler
    // wired to the wrong one as well as a button that stops reacting after its first tap.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(&filled, Qt::LeftButton);
        QTest::mouseClick(&outlined, Qt::LeftButton);
    }
    EXPECT_EQ(filledTaps, 3);
    EXPECT_EQ(outlinedTaps, 3);
    // The same colour fills one variant and outlines the other. These are plain text searches, so
    // changing the letter case or spacing in the style sheet breaks them even if the look stays
    // the same.
    EXPECT_TRUE(filled.styleSheet().contains(QStringLiteral("background-color: #737cf4")));
    EXPECT_TRUE(outlined.styleSheet().contains(QStringLiteral("background-color: transparent")));
    EXPECT_TRUE(outlined.styleSheet().contains(QStringLiteral("border: 1px solid #737cf4")));
}

TEST(ComponentsTest, ProfileMenuFillsTheTogglesWhoseFlagIsOn) {
    struct Row {
        bool profile, myInvoices;
    } rows[] = {{true, true}, {false, false}, {true, false}};
    for (const Row& r : rows) {
        int profileTaps = 0, invoiceTaps = 0;
        ProfileMenu menu(r.profile, r.myInvoices, [&] { ++profileTaps; }, [&] { ++invoiceTaps; });
        // A toggle is filled when its flag is on, so outlined() is the opposite of the flag.
        EXPECT_EQ(menu.profileToggle()->outlined(), !r.profile);
        EXPECT_EQ(menu.myInvoicesToggle()->outlined(), !r.myInvoices);
        // The handlers must run whatever the flags say: a tap on a toggle that is already filled
        // still counts.
        QTest::mouseClick(menu.profileToggle(), Qt::LeftButton);
        QTest::mouseClick(menu.myInvoicesToggle(), Qt::LeftButton);
        EXPECT_EQ(profileTaps, 1);
        EXPECT_EQ(invoiceTaps, 1);
    }
}

TEST(ComponentsTest, SnackBarsShowOneAfterTheOtherAndOutliveTheirPage) {
    QWidget window;
    window.resize(800, 600);
    auto* page = new QWidget(&window);
    showSnackBar(page, QStringLiteral("first"));
    showSnackBar(page, QStringLiteral("second"));
    // The queue belongs to the window and not to the page that asked, so both messages survive
    // this delete.
    delete page;  // a message queued by a page that has gone still shows
    showSnackBar(&window, QStringLiteral("third"));
    SnackBarHost* host = SnackBarHost::of(&window);
    EXPECT_EQ(host->current(), QStringLiteral("first"));
    EXPECT_EQ(host->waiting(), (QStringList{QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_EQ(host->findChild<QLabel*>()->text(), QStringLiteral("first"));
    // Ends the current message by hand, without waiting for its display time. The three calls take
    // the host from "first" to "second", to "third" and then to nothing, when it hides.
    host->expire();
    EXPECT_EQ(host->current(), QStringLiteral("second"));
    host->expire();
    host->expire();
    EXPECT_EQ(host->current(), QString());
    EXPECT_TRUE(host->isHidden());
    showSnackBar(nullptr, QStringLiteral("nowhere"));  // no window: nothing happens
}

TEST(ComponentsTest, UpdateDialogCannotBeDeclinedAndUpdatesOnItsButton) {
    QWidget window;
    int updates = 0;
    // QPointer because updating may destroy the dialog; the last check accepts either a deleted or
    // a hidden one.
    QPointer<UpdateDialog> dialog = updateDialog(QStringLiteral("0.1.0"), QStringLiteral("0.2"), &window, [&] { ++updates; });
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New Update Available"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("updateMessage"))->text(),
              QStringLiteral("Your on 0.1.0, Update to Version 0.2"));
    // reject() is what the Escape key leads to, and close() returns false when the widget refuses
    // to close. Both ways out have to leave the dialog showing.
    dialog->reject();
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("updateButton")), Qt::LeftButton);
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(dialog && dialog->isVisible());
}

// The logo: drawn in its circle once fetched, cut from the square or whole
// inside it; an address that is empty, not http, unanswered or not an image
// leaves the circle empty; a label gone before the reply is left alone.
TEST(ComponentsTest, LogoShowsAFetchedImageAndStaysEmptyOtherwise) {
    using testing::ScriptedReply;
    testing::FakeHttpServer server;
    QNetworkAccessManager manager;
    HttpClient http(manager);
    // The image is opaque all over, so any pixel of the label with some alpha was painted from the
    // logo.
    QImage wide(120, 80, QImage::Format_ARGB32);
    wide.fill(QColor(0x73, 0x7C, 0xF4));
    const QByteArray png = testing::pngBytes(wide);
    // Queued once but fetched by two labels below; the server gives the same reply to both.
    server.enqueue("GET", "/logo.png", {200, "OK", {{"Content-Type", "image/png"}}, png});
    server.enqueue("GET", "/missing.png", ScriptedReply::json(404, "{}"));
    server.enqueue("GET", "/broken.png", {200, "OK", {}, "not an image"});
    server.enqueue("GET", "/slow.png", {200, "OK", {{"Content-Type", "image/png"}}, png, 200});
    const QString base = server.baseUrl();
    const auto shown = [](const QLabel& label, QPoint at) { return label.pixmap().toImage().pixelColor(at).alpha() > 0; };

    // Cut from the square, the wide image fills the circle; whole inside it,
    // it leaves a band above and below.
    LogoLabel square(80, LogoLabel::Fit::square);
    testing::run(square.load(http, base + u"/logo.png"));
    ASSERT_EQ(square.pixmap().size(), QSize(80, 80));
    EXPECT_TRUE(shown(square, {40, 40}));
    EXPECT_TRUE(shown(square, {40, 5}));
    // The point lies about 55 pixels from the centre, beyond the radius of 40.
    EXPECT_FALSE(shown(square, {1, 1}));  // outside the circle
    LogoLabel inside(80, LogoLabel::Fit::inside);
    testing::run(inside.load(http, base + u"/logo.png"));
    ASSERT_EQ(inside.pixmap().size(), QSize(80, 80));
    EXPECT_TRUE(shown(inside, {40, 40}));
    // At most 80 wide, the 120 by 80 image is at most about 53 high, which leaves at least 13
    // empty rows at the top; row 5 is among them.
    EXPECT_FALSE(shown(inside, {40, 5}));

    for (const QString& url : {QString(base + u"/missing.png"), QString(base + u"/broken.png"),
                               QStringLiteral("file:///etc/passwd"), QString()}) {
        SCOPED_TRACE(url.toStdString());
        LogoLabel label(80, LogoLabel::Fit::inside);
        testing::run(label.load(http, url));
        EXPECT_TRUE(label.pixmap().isNull());
    }
    EXPECT_EQ(server.requests.size(), 4);  // the two logos and the two http failures

    auto* gone = new LogoLabel(80, LogoLabel::Fit::inside);
    // The request starts with the call, and the label is deleted while the reply is still due.
    // Running the task afterwards must finish without touching the label, and the count below
    // confirms that the request did go out.
    QCoro::Task<void> loading = gone->load(http, base + u"/slow.png");
    delete gone;
    testing::run(std::move(loading));
    EXPECT_EQ(server.requestsTo("/slow.png").size(), 1);
}

// A logo that is not square keeps its aspect in the circle: its middle is
// shown, the sides cut off, nothing squeezed.
TEST(ComponentsTest, LogoKeepsItsAspectInTheCircle) {
    testing::FakeHttpServer server;
    QNetworkAccessManager manager;
    HttpClient http(manager);
    QImage wide(400, 200, QImage::Format_ARGB32);
    wide.fill(Qt::white);
    QPainter paint(&wide);
    // The square sits in the middle of the image. Cutting the central 200 by 200 moves it from x
    // 150 to x 50, so it should cover 50 to 149 in both directions.
    paint.fillRect(150, 50, 100, 100, Qt::black);
    // Painting has to be finished before the image is encoded for the reply.
    paint.end();
    server.enqueue("GET", "/wide.png", {200, "OK", {{"Content-Type", "image/png"}}, testing::pngBytes(wide)});

    LogoLabel logo(200, LogoLabel::Fit::square);
    testing::run(logo.load(http, server.baseUrl() + u"/wide.png"));
    const QImage shown = logo.pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(200, 200));
    const auto black = [&](int x, int y) {
        const QColor c = shown.pixelColor(x, y);
        // Transparent pixels outside the circle can read as black too, so alpha is checked before
        // lightness.
        return c.alpha() > 0 && c.lightness() < 128;
    };
    int across = 0;
    int down = 0;
    for (int i = 0; i < 200; ++i) {
        across += black(i, 100) ? 1 : 0;
        down += black(100, i) ? 1 : 0;
    }
    // Squeezing the whole width into the circle would give about 50 across against 100 down. The
    // margin of 2 allows for softened edges.
    EXPECT_NEAR(across, 100, 2);
    EXPECT_NEAR(down, 100, 2);
    EXPECT_TRUE(black(100, 100));
    EXPECT_FALSE(black(40, 100));  // white beside the square
}

}  // namespace
}  // namespace tuvek
