/*
 * Shows where the user is in the home frame and lets them move between pages or switch the server.
 * Clicks only change shared state: a tab sets the active page in HomeStateProvider, the chip
 * starts or stops IntakeSwitch. The display follows separately, through rebuild() for tabs, extras
 * and office name, and through the switch's changed signal for the chip. Resizing adjusts the
 * spacing, the tab style and the room for the office name.
 */
#include "pages/components/appBar.h"

#include "models/boxNames.h"
#include "models/userAuth.h"
#include "page_states/enableDev.h"
#include "page_states/homeState.h"
#include "pages/screenServices.h"
#include "states/intakeSwitch.h"
#include "store/store.h"
#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace tuvek {

namespace {

// Empty without a signed-in user, without an office name, or when reading the store throws a
// std::exception; the bar is then built with a blank label.
QString officeName(store::Store& store) {
    try {
        const auto user = signedInUser(store);
        if (user && user->officeName) return QString::fromStdString(*user->officeName);
    } catch (const std::exception&) {
    }
    return {};
}

}  // namespace

AppBarButton::AppBarButton(HomePages page, const QString& caption, HomeStateProvider& home, QWidget* parent)
    : QPushButton(caption, parent), page_(page) {
    setObjectName(QStringLiteral("tab_") + homePageName(page));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    restyle();
    // The click does not mark the tab; the mark changes when setActivePage() is called with the
    // new page. The provider is held by reference and must outlive the button.
    connect(this, &QPushButton::clicked, this, [this, &home] { home.setActivePage(page_); });
}

void AppBarButton::setActivePage(HomePages active) {
    const bool marked = tabMarked(page_, active);
    // Polishing again is costly, so an unchanged state stops here. rebuild() can thus call this on
    // each tab freely.
    if (marked == marked_) return;
    marked_ = marked;
    restyle();
}

void AppBarButton::setCompact(bool compact) {
    if (compact == compact_) return;
    compact_ = compact;
    restyle();
}

void AppBarButton::restyle() {
    setProperty("marked", marked_);
    setProperty("compact", compact_);
    // Property selectors are matched at polish time only.
    style()->unpolish(this);
    style()->polish(this);
}

HomeAppBar::HomeAppBar(ScreenServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("homeAppBar"));
    // Without this attribute a plain QWidget subclass does not paint the background its style
    // sheet gives it.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);

    auto* logo = new QLabel(this);
    logo->setPixmap(theme::logo(40));
    logo->setFixedSize(40, 40);
    auto* title = new QLabel(QStringLiteral("<b><i>QOVA</i></b>"), this);
    title->setObjectName(QStringLiteral("appBarTitle"));

    HomeStateProvider& home = services_.home;
    tabs_ = {new AppBarButton(HomePages::dashboard, QStringLiteral("Dashboard"), home, this),
             new AppBarButton(HomePages::invoices, QStringLiteral("Invoices"), home, this),
             new AppBarButton(HomePages::users, QStringLiteral("User Management"), home, this),
             new AppBarButton(HomePages::systemConfiguration, QStringLiteral("Settings"), home, this)};
    // Kept out of tabs_ because rebuild() hides or shows it, while the tabs in the list stay
    // visible.
    logs_ = new AppBarButton(HomePages::logs, QStringLiteral("Logs"), home, this);

    chip_ = new QPushButton(QStringLiteral("Server"), this);
    chip_->setObjectName(QStringLiteral("serverChip"));
    chip_->setCursor(Qt::PointingHandCursor);
    chip_->setIconSize(QSize(12, 12));
    chip_->setFixedHeight(28);
    chip_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Asks the switch itself and not chipRunning_, which only records what was last drawn. The
    // icon changes once the switch reports the change.
    connect(chip_, &QPushButton::clicked, this, [this] {
        IntakeSwitch& servers = services_.servers;
        if (servers.isRunning())
            servers.stopServer();
        else
            servers.startServer();
    });
    connect(&services_.servers, &IntakeSwitch::changed, this, &HomeAppBar::updateChip);

    office_ = new QLabel(this);
    office_->setObjectName(QStringLiteral("officeName"));
    office_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    profile_ = new QPushButton(this);
    profile_->setObjectName(QStringLiteral("profileButton"));
    profile_->setCursor(Qt::PointingHandCursor);
    profile_->setIcon(theme::peopleIcon(theme::accent()));
    profile_->setIconSize(QSize(20, 20));
    profile_->setFixedSize(32, 32);
    // `home` is itself a reference, so the lambda refers to the provider and stays valid after
    // this constructor returns.
    connect(profile_, &QPushButton::clicked, this, [&home] { home.setActivePage(HomePages::profile); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(8);
    layout->addWidget(logo, 0, Qt::AlignVCenter);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    // This stretch and the one after the logs tab share the spare width equally, which keeps the
    // tabs between the two side groups.
    layout->addStretch(1);
    for (AppBarButton* tab : tabs_) layout->addWidget(tab, 0, Qt::AlignBottom);
    layout->addWidget(logs_, 0, Qt::AlignBottom);
    layout->addStretch(1);
    layout->addWidget(chip_, 0, Qt::AlignVCenter);
    layout->addSpacing(8);
    layout->addWidget(office_, 0, Qt::AlignVCenter);
    layout->addWidget(profile_, 0, Qt::AlignVCenter);
    // Must stay last, since it uses the tabs, the chip and the office label made above. It starts
    // with the sandbox flag off; the owner calls rebuild() again with the real one.
    rebuild(false);
}

void HomeAppBar::rebuild(bool sandBox) {
    const HomePages active = services_.home.activePage();
    for (AppBarButton* tab : tabs_) tab->setActivePage(active);
    logs_->setActivePage(active);
    const AppBarExtras extras = appBarExtras(sandBox, services_.dev);
    logs_->setVisible(extras.logsTab);
    chip_->setVisible(extras.serverChip);
    // Read from the store on each rebuild and kept in full; only the label's text is shortened.
    officeName_ = officeName(services_.store);
    showOfficeName();
    updateChip();
}

void HomeAppBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWidth(width());
}

// Everything must fit down to the window's minimum width: tabs and the chip
// keep their size; the office name is cut short.
void HomeAppBar::fitWidth(int width) {
    // Width is the bar's own. At 999 the tabs are compact, spacing is 4 and the name gets 110
    // pixels; at 1024 the tabs are normal, spacing is 8 and the name gets 180; from 1200 it gets
    // 260. Before the first resize the initial 220 applies.
    const bool compact = width < 1000;
    for (AppBarButton* tab : tabs_) tab->setCompact(compact);
    logs_->setCompact(compact);
    layout()->setSpacing(compact ? 4 : 8);
    officeWidth_ = width >= 1200 ? 260 : (compact ? 110 : 180);
    showOfficeName();
}

void HomeAppBar::showOfficeName() {
    // Cut from the full name each time, not from the label's present text, so letters come back
    // when the bar widens. The tooltip gives the whole name.
    office_->setText(office_->fontMetrics().elidedText(officeName_, Qt::ElideRight, officeWidth_));
    office_->setToolTip(officeName_);
}

void HomeAppBar::updateChip() {
    const bool running = services_.servers.isRunning();
    // chipRunning_ is empty at first and an empty optional equals neither true nor false, so the
    // first call always sets the icon, even for a stopped server.
    if (chipRunning_ == running) return;
    chipRunning_ = running;
    chip_->setIcon(QIcon(theme::dot(running ? theme::online() : theme::warning(), 12)));
    chip_->setProperty("running", running);
}

}  // namespace tuvek
