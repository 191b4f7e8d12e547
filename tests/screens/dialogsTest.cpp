// The dialogs seam: answers given in advance drive a frame, and the real
// dialogs report the button chosen or a close without one.

#include "answeredDialogs.h"
#include "screensFixture.h"

#include "page_states/homeState.h"
#include "pages/home/homeFrame.h"
#include "pages/mainWindow.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

namespace tuvek::testing {
namespace {

class DialogsTest : public ScreensFixture {};

// The answers, the offered build and the sign-in are all in place before start(), so the offer can
// be answered without a window to click in.
TEST_F(DialogsTest, AnUpdateAnsweredInAdvanceIsDownloadedAndStarted) {
    auto answered = std::make_shared<AnsweredDialogs>();
    dialogs = answered;
    offerUpdate("0.2.0", "MZ installer of 0.2.0");
    signIn();
    makeRoot().start();
    auto* frame = qobject_cast<HomeFrame*>(root->window().frame());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(waitFor([&] { return launched.size() == 1; }));
    // The offer is recorded as installed version, arrow, offered version.
    EXPECT_EQ(answered->offers, QStringList{QStringLiteral("0.1.0 -> 0.2.0")});
    EXPECT_TRUE(launched.first().endsWith(QStringLiteral(".exe -t -l 1000")));
    // The launch can be seen before the frame has left its downloading state, so that is awaited
    // separately.
    EXPECT_TRUE(waitFor([&] { return !frame->state().downloading(); }));
}

TEST_F(DialogsTest, TheRealQuestionReportsTheButtonOrAClose) {
    QWidget parent;
    parent.show();
    WidgetDialogs real;
    struct Case {
        const char* name;
        int click;  // the button clicked; -1: closed with Escape
        // The expected answer is the button's position in the list given to ask(), or -1 when no
        // button was chosen.
        int answer;
    } cases[] = {{"second button", 1, 1}, {"first button", 0, 0}, {"closed", -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty until the callback runs, which keeps "not answered yet" apart from the valid
        // answer -1.
        std::optional<int> answer;
        real.ask(&parent, {QStringLiteral("Delete"), QStringLiteral("Delete the user?"), {QStringLiteral("No"), QStringLiteral("Yes")}},
                 [&](int a) { answer = a; });
        // The dialog is looked up right after ask(), which therefore has to return while the
        // question is still open.
        auto* box = parent.findChild<QDialog*>(QStringLiteral("questionDialog"));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("questionText"))->text(), QStringLiteral("Delete the user?"));
        const auto buttons = box->findChildren<QPushButton*>(QStringLiteral("questionButton"));
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(buttons[0]->text(), QStringLiteral("No"));
        EXPECT_EQ(buttons[1]->text(), QStringLiteral("Yes"));
        if (c.click < 0)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            QTest::mouseClick(buttons[c.click], Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.answer);
        // The next case searches the same parent for the same object name, so the old dialog must
        // be gone or it could be found instead.
        ASSERT_TRUE(waitFor([&] { return parent.findChild<QDialog*>(QStringLiteral("questionDialog")) == nullptr; }));
    }
}

TEST_F(DialogsTest, TheRealFilePickerGivesTheChosenFileOrNothing) {
    QWidget parent;
    parent.show();
    WidgetDialogs real;
    const QString path = home.path() + QStringLiteral("/invoices.xlsx");
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        // The outer optional tells whether the callback ran, the inner one whether a file was
        // chosen. A cancelled picker leaves the outer one set and holding an empty inner one.
        std::optional<std::optional<QString>> result;
        real.saveFile(&parent, {QStringLiteral("Save"), QStringLiteral("Excel (*.xlsx)"), path},
                      [&](std::optional<QString> file) { result = file; });
        auto* picker = parent.findChild<QFileDialog*>();
        ASSERT_TRUE(picker);
        if (choose) {
            picker->selectFile(path);
            // The call is virtual, so QFileDialog's own handling still runs.
            static_cast<QDialog*>(picker)->accept();  // QFileDialog hides its accept()
        } else {
            picker->reject();
        }
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_EQ(*result, choose ? std::optional<QString>(path) : std::nullopt);
        // As with the question, the next pass must not find the picker of this one.
        ASSERT_TRUE(waitFor([&] { return parent.findChild<QFileDialog*>() == nullptr; }));
    }
}

}  // namespace
}  // namespace tuvek::testing
