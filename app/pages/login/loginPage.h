#pragma once

// The first screen while nobody is signed in: the picture half and the
// sign-in half with the environment choice. It owns the tray icon until the
// home frame replaces it.

#include "page_states/loginState.h"
#include "pages/components/trayIcon.h"

#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace tuvek {

class LoginTextField;
class MainWindow;

// What the login page works with; all of it outlives the page.
struct LoginPageServices {
    SignInServices signIn;
    MainWindow& window;              // its size and its snack bars
    TrayServices tray;
    std::function<void()> loggedIn;  // after a sign-in: servers, timer, home frame
};

class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(LoginPageServices services, QWidget* parent = nullptr);
    ~LoginPage() override;

    LoginState& state() const { return *state_; }
    TrayIcon* tray() const { return tray_; }

    // LOGIN: the state's sign-in with the typed texts; the button gives way
    // to a progress indicator meanwhile.
    void loginUser();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildPictureHalf();
    QWidget* buildFormHalf();
    void buildEnvironmentChoice(QWidget* form);
    void buildLoginButton(QWidget* form);
    void rebuild();
    void fitSize(QSize size);

    LoginPageServices services_;
    LoginState* state_;
    TrayIcon* tray_ = nullptr;
    QLabel* picture_;
    QLabel* line1_;
    QLabel* line2_;
    LoginTextField* userId_;
    LoginTextField* password_;
    QWidget* choice_;
    QBoxLayout* radios_;
    QRadioButton* sandBox_;
    QRadioButton* production_;
    QPushButton* login_;
    QWidget* progressSlot_;
    QProgressBar* progress_;
    std::optional<bool> wide_;  // as fitSize last set it
    QSize pictureSize_;
};

}  // namespace tuvek
