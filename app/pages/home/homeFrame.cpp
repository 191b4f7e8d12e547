#include "pages/home/homeFrame.h"

#include "page_states/homeState.h"
#include "pages/components/appBar.h"
#include "pages/components/snackBar.h"
#include "pages/components/trayIcon.h"
#include "pages/components/updateDialog.h"
#include "pages/home/homePages.h"
#include "pages/mainWindow.h"
#include "pages/screenServices.h"
#include "states/appContext.h"
#include "states/connectivityStateProvider.h"
#include "states/homeStateProvider.h"
#include "theme/theme.h"

#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tuvek {

HomeFrame::HomeFrame(ScreenServices& services, QWidget* parent)
    : QWidget(parent), services_(services),
      updater_(std::make_shared<CheckForUpdate>(services.ctx.http(), services.ctx.clock(), services.update)),
      state_(new HomeState(this)) {
    setObjectName(QStringLiteral("homeFrame"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#homeFrame { background: white; }"));

    bar_ = new HomeAppBar(services_, this);
    strip_ = new QLabel(this);
    strip_->setObjectName(QStringLiteral("networkStrip"));
    strip_->setAlignment(Qt::AlignCenter);
    strip_->setStyleSheet(QStringLiteral("background: %1; color: white; padding: 6px;").arg(theme::css(theme::warning())));
    strip_->hide();

    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);

    downloadView_ = new QWidget(body_);
    downloadView_->setObjectName(QStringLiteral("downloadView"));
    auto* progress = new QProgressBar(downloadView_);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(240, 8);
    progress->setStyleSheet(QStringLiteral("QProgressBar { background: #e8e9fd; border: none; border-radius: 4px; }"
                                           "QProgressBar::chunk { background: %1; }")
                                .arg(theme::css(theme::accent())));
    auto* downloading = new QLabel(QStringLiteral("Downloading Update"), downloadView_);
    downloading->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: bold;").arg(theme::css(theme::accent())));
    auto* closing = new QLabel(QStringLiteral("The app will be closed when installing the update"), downloadView_);
    auto* dl = new QVBoxLayout(downloadView_);
    dl->addStretch();
    dl->addWidget(progress, 0, Qt::AlignHCenter);
    dl->addSpacing(12);
    dl->addWidget(downloading, 0, Qt::AlignHCenter);
    dl->addWidget(closing, 0, Qt::AlignHCenter);
    dl->addStretch();
    bodyLayout_->addWidget(downloadView_);
    downloadView_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addWidget(strip_);
    layout->addWidget(body_, 1);

    connect(&services_.home, &HomeStateProvider::changed, this, [this] {
        showActivePage();
        rebuild();
    });
    connect(&services_.ctx.connectivity(), &ConnectivityStateProvider::changed, this, &HomeFrame::rebuild);
    connect(state_, &HomeState::changed, this, &HomeFrame::rebuild);

    showActivePage();
    // Start: the update check, the tray, the environment; each without waiting for the others.
    auto check = initApp();
    tray_ = windowTrayIcon(services_, false, this);
    // Reports a change (always), which rebuilds the frame.
    state_->environmentCheck(services_.ctx.env());
    didChangeDependencies();
}

HomeFrame::~HomeFrame() = default;

void HomeFrame::didChangeDependencies() {
    if (!state_->takeFirstDependencies()) return;
    if (!services_.initThirdPartyIntegration) return;
    try {
        services_.initThirdPartyIntegration();
    } catch (const std::exception& e) {
        qDebug().noquote() << "initThirdPartyIntegration:" << e.what();
    }
}

void HomeFrame::rebuild() {
    bar_->rebuild(state_->sandBox());
    const ConnectivityStateProvider& net = services_.ctx.connectivity();
    const auto strip = networkStripText(net.online(), net.ipMismatch());
    strip_->setText(strip.value_or(QString()));
    strip_->setVisible(strip.has_value());
    const bool downloading = state_->downloading();
    downloadView_->setVisible(downloading);
    if (page_) page_->setVisible(!downloading);
}

void HomeFrame::showActivePage() {
    if (page_) {
        // Deleted later: the old page may be the one whose handler asked for the switch.
        bodyLayout_->removeWidget(page_);
        page_->hide();
        page_->deleteLater();
    }
    page_ = createHomePage(services_.home.activePage(), services_, body_);
    bodyLayout_->addWidget(page_);
    page_->setVisible(!state_->downloading());
}

QCoro::Task<void> HomeFrame::initApp() {
    QPointer<HomeFrame> self(this);
    std::shared_ptr<CheckForUpdate> updater = updater_;
    const QString answer = co_await updater->check();
    if (!self) co_return;
    offer_ = updateOffer(answer);
    if (!offer_) co_return;
    updateDialog(updater->settings().currentVersion, offer_->version, &services_.window, [self] {
        if (self) {
            auto task = self->downloadUpdate();
        }
    });
}

QCoro::Task<void> HomeFrame::downloadUpdate() {
    QPointer<HomeFrame> self(this);
    std::shared_ptr<CheckForUpdate> updater = updater_;
    const QByteArray signature = offer_ ? offer_->signature : QByteArray();
    Launcher launcher = services_.launcher;
    QPointer<QWidget> window(&services_.window);
    state_->setDownloading(true);
    UpdateOutcome outcome = UpdateOutcome::downloadFailed;
    try {
        outcome = co_await updater->downloadAndStart(signature, launcher);
    } catch (const std::exception& e) {
        qDebug().noquote() << "downloadUpdate():" << e.what();
    }
    if (outcome == UpdateOutcome::notVerified && window)
        showSnackBar(window, QStringLiteral("The update could not be verified, so it was not installed."));
    if (!self) co_return;
    state_->setDownloading(false);
}

}  // namespace tuvek
