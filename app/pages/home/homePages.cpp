/*
 * Builds the page for a HomePages value and hands it only the services it needs. createHomePage()
 * is the single entry: its switch constructs the widget under the given parent, then names it
 * after its value. The service bundles are filled by position, so their order must match the
 * fields of the receiving struct. Pages and the bulk upload factory work with the caller's
 * services, which therefore have to outlive them.
 */
#include "pages/home/homePages.h"

#include "models/userAuth.h"
#include "page_states/dashboardState.h"
#include "pages/dashboard/dashboardPage.h"
#include "pages/RequestLogs/requestLogs.h"
#include "pages/invoice/invoicePage.h"
#include "pages/profile/profilePage.h"
#include "pages/invoice/bulkUploadPage.h"
#include "pages/myInvoice/bankListDialog.h"
#include "pages/myInvoice/myInvoiceDetailsPage.h"
#include "pages/myInvoice/myInvoicePage.h"
#include "pages/screenServices.h"
#include "pages/setting/systemConfiguration.h"
#include "pages/users/usersPage.h"
#include "services/bulkInvoiceUpload.h"
#include "states/envState.h"
#include "store/store.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tuvek {

// The stretches above and below the heading share the spare height equally, which keeps the title
// centred at any size.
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

QWidget* dashboardPage(ScreenServices& services, QWidget* parent) {
    // The version tag is read from the settings now, so each new dashboard gets the value current
    // at the switch.
    return new DashboardPage(DashboardServices{{services.http, services.env, services.store}, services.clock,
                                               services.downloadsDir, runningVersionTag(services.settings)},
                             parent);
}

}  // namespace

QWidget* createHomePage(HomePages page, ScreenServices& services, QWidget* parent) {
    QWidget* widget = nullptr;
    // There is no default branch: a new HomePages value needs a case that sets `widget`, because
    // the pointer starts out null and is used right after the switch.
    switch (page) {
    case HomePages::dashboard: widget = dashboardPage(services, parent); break;
    // The braces confine `invoices`; without them the later case labels would jump past its
    // initialisation, which C++ rejects.
    case HomePages::invoices: {
        auto* invoices =
            new InvoicePage({services.invoices, services.http, services.env, services.store, services.clock},
                            {services.http, services.store, services.clock, services.downloadsDir, services.settings},
                            parent);
        // The upload page is made when the invoice page calls this factory, long after this
        // function has returned. So the lambda captures only the reference to the services and
        // takes its parent from the caller.
        invoices->setBulkUploadFactory([&services](QWidget* host) -> QWidget* {
            return new InvoiceBulkUpload(
                {services.http, services.env, services.store, services.clock, services.downloadsDir,
                 templateUrl(services.settings)},
                services.dialogs, host);
        });
        widget = invoices;
        break;
    }
    case HomePages::users: widget = new UsersPage(services.users, services.dialogs, systemInterfaces, parent); break;
    case HomePages::profile:
        // The user is read from the store while the page is being built, so a profile opened later
        // starts from what the store holds then.
        widget = new ProfilePage(signedInUser(services.store), services.home, services.http, parent);
        break;
    case HomePages::myInvoices:
        widget = new MyInvoicePage(
            {services.http, services.env, services.store, services.clock, services.invoices, services.home,
             services.settings},
            urlLauncherOf(services), parent);
        break;
    case HomePages::myInvoiceDetails:
        widget = new MyInvoiceDetailsPage(services.invoices,
                                          {services.http, services.store, services.clock, services.downloadsDir,
                                           services.settings},
                                          urlLauncherOf(services), parent);
        break;
    case HomePages::systemConfiguration: widget = new SystemConfiguration(services, parent); break;
    case HomePages::logs:
        widget = new RequestLogs(
            {services.store, services.logs, services.dev, services.home, services.invoiceQueue}, parent);
        break;
    }
    widget->setObjectName(QStringLiteral("page_") + homePageName(page));
    return widget;
}

}  // namespace tuvek
