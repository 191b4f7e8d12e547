/*
 * Builds the sign-in screen from two equal halves and keeps it in step with a LoginState, which
 * holds the environment and the loading flag. Input flows from the radios and the LOGIN button
 * into the state; its signals come back to rebuild(), to the snack bars and to the loggedIn
 * callback. Sizes take a separate path through fitSize(), called once by the constructor and then
 * on each resize. Both halves have to be built first, because rebuild() and fitSize() use their
 * widgets without checking them.
 */
#include "pages/login/loginPage.h"

#include "page_states/loginState.h"
#include "pages/components/loginTextField.h"
#include "pages/components/snackBar.h"
#include "pages/components/trayIcon.h"
#include "pages/mainWindow.h"
#include "theme/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>

namespace tuvek {

// services_ is declared before state_ in the class, so it is already filled when LoginState
// receives services_.signIn; swapping the two members would hand over an unset one.
LoginPage::LoginPage(LoginPageServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), state_(new LoginState(services_.signIn, this)) {
    setObjectName(QStringLiteral("loginPage"));
    QWidget* left = buildPictureHalf();
    QWidget* right = buildFormHalf();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(left, 1);
    layout->addWidget(right, 1);

    connect(state_, &LoginState::changed, this, &LoginPage::rebuild);
    // Snack bars belong to the window, so they outlast the page.
    QPointer<QWidget> window(&services_.window);
    connect(state_, &LoginState::message, this, [window](const QString& text) { showSnackBar(window, text); });
    connect(state_, &LoginState::failed, this, [window](const QString& text) { showSnackBar(window, text); });
    // An empty loggedIn is allowed and skipped, as calling an empty std::function throws.
    connect(state_, &LoginState::signedIn, this, [this] {
        if (services_.loggedIn) services_.loggedIn();
    });
    // No signal has arrived for the starting state, so the radios, the button and the indicator
    // are set once by hand.
    rebuild();
    // The page has not been laid out yet, so the window's size stands in until the first
    // resizeEvent().
    fitSize(services_.window.size());
    tray_ = windowTrayIcon(services_.tray, true, this);
}

// Left half: white, the picture and the two lines.
QWidget* LoginPage::buildPictureHalf() {
    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("loginPictureHalf"));
    left->setAttribute(Qt::WA_StyledBackground);
    picture_ = new QLabel(left);
    picture_->setAlignment(Qt::AlignCenter);
    line1_ = new QLabel(QStringLiteral("Do you want to connect with sandbox or production"), left);
    line2_ = new QLabel(QStringLiteral("Please wait while we setup your system"), left);
    for (QLabel* l : {line1_, line2_}) {
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
    }
    line1_->setObjectName(QStringLiteral("loginLine1"));
    line2_->setObjectName(QStringLiteral("loginLine2"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(24, 24, 24, 24);
    leftLayout->setSpacing(12);
    leftLayout->addStretch();
    leftLayout->addWidget(picture_, 0, Qt::AlignHCenter);
    leftLayout->addSpacing(12);
    leftLayout->addWidget(line1_);
    leftLayout->addWidget(line2_);
    leftLayout->addStretch();
    return left;
}

// Right half: accent colour, centred and scrollable.
QWidget* LoginPage::buildFormHalf() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginFormHalf"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("loginForm"));
    // The form was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(form);

    auto* logo = new QLabel(form);
    logo->setObjectName(QStringLiteral("loginLogo"));
    logo->setPixmap(theme::logo(100));
    logo->setFixedSize(100, 100);
    auto* welcome = new QLabel(QStringLiteral("Welcome to <b><i>QOVA</i></b>"), form);
    welcome->setObjectName(QStringLiteral("loginWelcome"));
    welcome->setTextFormat(Qt::RichText);
    welcome->setAlignment(Qt::AlignCenter);

    userId_ = new LoginTextField(QStringLiteral("User Id"), false, true, form);
    userId_->setObjectName(QStringLiteral("userIdField"));
    password_ = new LoginTextField(QStringLiteral("Password"), true, false, form);
    password_->setObjectName(QStringLiteral("passwordField"));
    buildEnvironmentChoice(form);
    buildLoginButton(form);

    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(24, 24, 24, 24);
    formLayout->setSpacing(14);
    formLayout->addStretch();
    formLayout->addWidget(logo, 0, Qt::AlignHCenter);
    formLayout->addWidget(welcome, 0, Qt::AlignHCenter);
    formLayout->addWidget(userId_, 0, Qt::AlignHCenter);
    formLayout->addWidget(password_, 0, Qt::AlignHCenter);
    formLayout->addWidget(choice_, 0, Qt::AlignHCenter);
    formLayout->addSpacing(6);
    formLayout->addWidget(login_, 0, Qt::AlignHCenter);
    formLayout->addWidget(progressSlot_, 0, Qt::AlignHCenter);
    formLayout->addStretch();
    return scroll;
}

// "Do you want to connect with", then SandBox and Production side by side
// (under each other in a narrow window).
void LoginPage::buildEnvironmentChoice(QWidget* form) {
    choice_ = new QWidget(form);
    choice_->setObjectName(QStringLiteral("environmentChoice"));
    auto* caption = new QLabel(QStringLiteral("Do you want to connect with"), choice_);
    caption->setObjectName(QStringLiteral("environmentCaption"));
    sandBox_ = new QRadioButton(QStringLiteral("SandBox"), choice_);
    sandBox_->setObjectName(QStringLiteral("radioSandBox"));
    production_ = new QRadioButton(QStringLiteral("Production"), choice_);
    production_->setObjectName(QStringLiteral("radioProduction"));
    for (QRadioButton* r : {sandBox_, production_}) r->setCursor(Qt::PointingHandCursor);
    // clicked comes from the user's clicks and not from the setChecked() calls in rebuild(), so
    // showing the state never writes back to it.
    connect(sandBox_, &QRadioButton::clicked, this, [this] { state_->setEnvironment(LoginState::kSandbox); });
    connect(production_, &QRadioButton::clicked, this, [this] { state_->setEnvironment(LoginState::kProduction); });
    auto* choiceLayout = new QVBoxLayout(choice_);
    choiceLayout->setContentsMargins(0, 0, 0, 0);
    choiceLayout->addWidget(caption);
    radios_ = new QBoxLayout(QBoxLayout::LeftToRight);
    radios_->setObjectName(QStringLiteral("environmentRadios"));
    radios_->addWidget(sandBox_);
    radios_->addWidget(production_);
    radios_->addStretch();
    choiceLayout->addLayout(radios_);
}

// LOGIN, and the progress indicator that takes its place.
void LoginPage::buildLoginButton(QWidget* form) {
    login_ = new QPushButton(QStringLiteral("LOGIN"), form);
    login_->setObjectName(QStringLiteral("loginButton"));
    login_->setCursor(Qt::PointingHandCursor);
    login_->setMinimumSize(160, 40);
    connect(login_, &QPushButton::clicked, this, &LoginPage::loginUser);
    // The indicator takes the button's place and height, so nothing moves.
    progressSlot_ = new QWidget(form);
    progressSlot_->setFixedHeight(40);
    progress_ = new QProgressBar(progressSlot_);
    progress_->setObjectName(QStringLiteral("loginProgress"));
    // A range of 0 to 0 turns the bar into a busy indicator: the page knows whether loading is on,
    // not how far it has got.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(160, 8);

    auto* slotLayout = new QVBoxLayout(progressSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(progress_, 0, Qt::AlignCenter);
}

LoginPage::~LoginPage() = default;

// Shows the state without changing it, so it may run on every changed signal. The button and the
// slot swap places: exactly one of them is set visible at a time.
void LoginPage::rebuild() {
    // The radios share a parent and are auto-exclusive, so Qt ignores an attempt to uncheck the
    // checked one. Going from SandBox to Production, this line has no effect and checking the
    // other radio clears this one.
    sandBox_->setChecked(state_->environment() == LoginState::kSandbox);
    production_->setChecked(state_->environment() == LoginState::kProduction);
    login_->setVisible(!state_->loading());
    progress_->setVisible(state_->loading());
    progressSlot_->setVisible(state_->loading());
}

void LoginPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitSize(event->size());
}

// Fits the page to a size and is cheap to repeat: the lines are restyled just when the 1000 limit
// is crossed, and the picture is redrawn just when its size changes. At 1024 by 600 the page
// counts as wide, the box is 307 by 180 and the picture comes out 240 by 180, limited by the
// height.
void LoginPage::fitSize(QSize size) {
    const int w = size.width();
    const int h = size.height();
    const bool wide = w >= 1000;
    // Polishing and pictures are costly to redo on every resize step.
    if (wide_ != wide) {
        // An empty wide_ differs from both true and false, so the first call always gets here and
        // gives the lines and the radios their initial form.
        wide_ = wide;
        for (QLabel* line : {line1_, line2_}) {
            line->setProperty("wide", wide);
            // Property selectors are matched at polish time only.
            line->style()->unpolish(line);
            line->style()->polish(line);
            line->updateGeometry();
        }
        radios_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }
    // Each side is kept at 1 or more, so a tiny window still leaves a box to scale into.
    const QSize box(qMax(1, int(w * 0.3)), qMax(1, int(h * 0.3)));
    // The picture is drawn for a 4:3 box and fitted inside 0.3·W by 0.3·H.
    QSize pictureSize(4, 3);
    pictureSize.scale(box, Qt::KeepAspectRatio);
    if (pictureSize != pictureSize_) {
        pictureSize_ = pictureSize;
        picture_->setPixmap(theme::loginPicture(pictureSize));
        picture_->setFixedSize(pictureSize);
    }
    // All three widths derive from the same w; the choice has no rule of its own and borrows the
    // text field's.
    userId_->fitWindowWidth(w);
    password_->fitWindowWidth(w);
    choice_->setFixedWidth(LoginTextField::widthFor(w));
}

// Passes both texts on exactly as typed. The outcome is not returned here: it arrives through the
// state's signals connected in the constructor.
void LoginPage::loginUser() { state_->submit(userId_->text(), password_->text()); }

}  // namespace tuvek
