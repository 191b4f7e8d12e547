#pragma once

// The first screen while nobody is signed in: the picture half and the
// sign-in half with the environment choice. It owns the tray icon until the
// home frame replaces it.

#include <QCoro/QCoroTask>
#include <QSize>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace tuvek {

class LoginState;
class LoginTextField;
class TrayIcon;
struct ScreenServices;

class LoginPage : public QWidget {
    Q_OBJECT
public:
    LoginPage(ScreenServices& services, QWidget* parent = nullptr);
    ~LoginPage() override;

    LoginState& state() const { return *state_; }
    TrayIcon* tray() const { return tray_; }

    // LOGIN: runs the sign-in without waiting; the button gives way to a
    // progress indicator meanwhile.
    void loginUser();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> runLogin();
    void rebuild();
    void fitSize(QSize size);

    ScreenServices& services_;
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
