/*
 * Holds the home frame's current page and turns page values into their text names; setting a page
 * stores it first, so listeners already read the new one.
 */
#include "states/homeStateProvider.h"

namespace tuvek {

QString homePageName(HomePages page) {
    switch (page) {
    case HomePages::dashboard: return QStringLiteral("dashboard");
    case HomePages::invoices: return QStringLiteral("invoices");
    case HomePages::users: return QStringLiteral("users");
    case HomePages::profile: return QStringLiteral("profile");
    case HomePages::myInvoices: return QStringLiteral("myInvoices");
    case HomePages::myInvoiceDetails: return QStringLiteral("myInvoiceDetails");
    case HomePages::systemConfiguration: return QStringLiteral("systemConfiguration");
    case HomePages::logs: return QStringLiteral("logs");
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}

void HomeStateProvider::setActivePage(HomePages page) {
    activePage_ = page;
    Q_EMIT changed();
}

}  // namespace tuvek
