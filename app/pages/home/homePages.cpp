#include "pages/home/homePages.h"

#include "pages/RequestLogs/requestLogs.h"
#include "pages/components/profileMenu.h"
#include "pages/screenServices.h"
#include "pages/setting/systemConfiguration.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tuvek {

QWidget* placeholderPage(const QString& title, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("pageTitle"));
    heading->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch();
    layout->addWidget(heading);
    layout->addStretch();
    return page;
}

namespace {

// Profile and bills share the switch between them.
QWidget* profileSwitchPage(const QString& title, bool profile, ScreenServices& services, QWidget* parent) {
    QWidget* page = placeholderPage(title, parent);
    HomeStateProvider& home = services.home;
    auto* menu = new ProfileMenu(
        profile, !profile, [&home] { home.setActivePage(HomePages::profile); },
        [&home] { home.setActivePage(HomePages::myInvoices); }, page);
    static_cast<QVBoxLayout*>(page->layout())->insertWidget(0, menu, 0, Qt::AlignLeft);
    return page;
}

}  // namespace

QWidget* createHomePage(HomePages page, ScreenServices& services, QWidget* parent) {
    QWidget* widget = nullptr;
    switch (page) {
    case HomePages::dashboard: widget = placeholderPage(QStringLiteral("Dashboard"), parent); break;
    case HomePages::invoices: widget = placeholderPage(QStringLiteral("Invoices"), parent); break;
    case HomePages::users: widget = placeholderPage(QStringLiteral("User Management"), parent); break;
    case HomePages::profile: widget = profileSwitchPage(QStringLiteral("Profile"), true, services, parent); break;
    case HomePages::myInvoices: widget = profileSwitchPage(QStringLiteral("My Invoices"), false, services, parent); break;
    case HomePages::myInvoiceDetails: widget = placeholderPage(QStringLiteral("Invoice Details"), parent); break;
    case HomePages::systemConfiguration: widget = new SystemConfiguration(services, parent); break;
    case HomePages::logs: widget = new RequestLogs(services, parent); break;
    }
    widget->setObjectName(QStringLiteral("page_") + homePageName(page));
    return widget;
}

}  // namespace tuvek
