/*
 * Builds the signed-in frame and keeps it in step with three sources: the home state chooses the
 * page, connectivity drives the strip, and the frame's own HomeState drives the download view. A
 * change of the home state replaces the page and then refreshes the rest, while the other two only
 * call rebuild(), which switches visibility and text and leaves the page alone. The constructor
 * connects everything and creates the first page before it starts any work, so a signal sent
 * during the start finds its handler and its widgets in place.
 */
#include "pages/home/homeFrame.h"

#include "page_states/homeState.h"
#include "pages/components/appBar.h"
#include "pages/components/snackBar.h"
#include "pages/components/trayIcon.h"
#include "pages/dialogs.h"
#include "pages/home/homePages.h"
#include "pages/mainWindow.h"
#include "pages/screenServices.h"
#include "states/connectivityStateProvider.h"
#include "states/homeStateProvider.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tuvek {

HomeFrame::HomeFrame(ScreenServices& services, QWidget* parent)
    : QWidget(parent), services_(services),
      state_(new HomeState({services.http, services.clock, services.update, services.launcher, services.engine},
                           this)) {
    setObjectName(QStringLiteral("homeFrame"));
    setAttribute(Qt::WA_StyledBackground);

    bar_ = new HomeAppBar(services_, this);
    strip_ = new QLabel(this);
    strip_->setObjectName(QStringLiteral("networkStrip"));
    strip_->setAlignment(Qt::AlignCenter);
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
    auto* downloading = new QLabel(QStringLiteral("Downloading Update"), downloadView_);
    downloading->setObjectName(QStringLiteral("downloadTitle"));
    auto* closing = new QLabel(QStringLiteral("The app will be closed when installing the update"), downloadView_);
    auto* dl = new QVBoxLayout(downloadView_);
    dl->addStretch();
    dl->addWidget(progress, 0, Qt::AlignHCenter);
    dl->addSpacing(12);
    dl->addWidget(downloading, 0, Qt::AlignHCenter);
    dl->addWidget(closing, 0, Qt::AlignHCenter);
    dl->addStretch();
    // The download view and the page share this layout, and rebuild() shows just one of them. The
    // page is hidden and not destroyed, so what was entered in it is still there after the
    // download.
    bodyLayout_->addWidget(downloadView_);
    downloadView_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addWidget(strip_);
    layout->addWidget(body_, 1);

    // No comparison with the page already shown is made: each signal builds a new page, and what
    // the old one held in its widgets goes with it.
    connect(&services_.home, &HomeStateProvider::changed, this, [this] {
        showActivePage();
        rebuild();
    });
    connect(&services_.connectivity, &ConnectivityStateProvider::changed, this, &HomeFrame::rebuild);
    connect(state_, &HomeState::changed, this, &HomeFrame::rebuild);
    // The user may answer the offer after the frame and its HomeState are gone, so the callback
    // holds a QPointer instead of `this`.
    QPointer<HomeState> state(state_);
    connect(state_, &HomeState::updateOffered, this, [this, state](const QString& current, const QString& version) {
        services_.dialogs.offerUpdate(&services_.window, current, version, [state] {
            if (state) state->downloadUpdate();
        });
    });
    // Snack bars belong to the window, so they outlast the frame.
    QPointer<QWidget> window(&services_.window);
    connect(state_, &HomeState::updateNotVerified, this, [window] {
        showSnackBar(window, QStringLiteral("The update could not be verified, so it was not installed."));
    });

    showActivePage();
    // Start: the update check, the tray, the environment; each without waiting for the others.
    state_->checkForUpdate();
    tray_ = windowTrayIcon(services_.tray(), false, this);
    // Reports a change (always), which rebuilds the frame.
    state_->environmentCheck(services_.env);
    didChangeDependencies();
}

HomeFrame::~HomeFrame() = default;

void HomeFrame::didChangeDependencies() {
    // takeFirstDependencies() decides whether the integration is started, so the frame needs no
    // flag of its own.
    if (state_->takeFirstDependencies()) state_->initThirdPartyIntegration();
}

void HomeFrame::rebuild() {
    bar_->rebuild(state_->sandBox());
    const ConnectivityStateProvider& net = services_.connectivity;
    const auto strip = networkStripText(net.online(), net.ipMismatch());
    // No text means there is nothing to report: the label is emptied and hidden, and the body
    // takes over its space.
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
    // The old page still exists at this point, until control returns to the event loop, so for a
    // moment both are children of body_. page_ refers to the new one from here on.
    page_ = createHomePage(services_.home.activePage(), services_, body_);
    bodyLayout_->addWidget(page_);
    // A switch made during a download must not bring up the page beside the download view;
    // rebuild() shows it once the download is over.
    page_->setVisible(!state_->downloading());
}

}  // namespace tuvek
