#include "pages/home/homePages.h"

#include "models/userAuth.h"
#include "page_states/dashboardState.h"
#include "pages/components/profileMenu.h"
#include "pages/dashboard/dashboardPage.h"
#include "pages/RequestLogs/requestLogs.h"
#include "pages/invoice/invoicePage.h"
#include "pages/profile/profilePage.h"
#include "pages/screenServices.h"
#include "pages/setting/systemConfiguration.h"
#include "pages/users/usersPage.h"
#include "store/store.h"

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

QWidget* dashboardPage(ScreenServices& services, QWidget* parent) {
    return new DashboardPage(DashboardServices{{services.http, services.env, services.store}, services.clock,
                                               services.downloadsDir, runningVersionTag()},
                             parent);
}

}  // namespace

QWidget* createHomePage(HomePages page, ScreenServices& services, QWidget* parent) {
    QWidget* widget = nullptr;
    switch (page) {
    case HomePages::dashboard: widget = dashboardPage(services, parent); break;
    case HomePages::invoices:
        widget = new InvoicePage({services.invoices, services.http, services.env, services.store, services.clock},
                                 {services.http, services.store, services.clock, services.downloadsDir}, parent);
        break;
    case HomePages::users: widget = new UsersPage(services.users, services.dialogs, systemInterfaces, parent); break;
    case HomePages::profile:
        widget = new ProfilePage(signedInUser(services.store.openBox("user_auth")), services.home, services.http,
                                 parent);
        break;
    case HomePages::myInvoices: widget = profileSwitchPage(QStringLiteral("My Invoices"), false, services, parent); break;
    case HomePages::myInvoiceDetails: widget = placeholderPage(QStringLiteral("Invoice Details"), parent); break;
    case HomePages::systemConfiguration: widget = new SystemConfiguration(services, parent); break;
    case HomePages::logs: widget = new RequestLogs(services, parent); break;
    }
    widget->setObjectName(QStringLiteral("page_") + homePageName(page));
    return widget;
}

}  // namespace tuvek
