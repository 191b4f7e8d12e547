#pragma once

// Which page the home frame shows. One object for the whole run; the frame
// listens to it and builds a fresh page on every change.

#include <QObject>
#include <QString>

namespace tuvek {

enum class HomePages {
    dashboard,
    invoices,
    users,
    profile,
    myInvoices,
    myInvoiceDetails,
    systemConfiguration,
    logs,
};

// "dashboard", "invoices", … (the enumerator's own name).
QString homePageName(HomePages page);

class HomeStateProvider : public QObject {
    Q_OBJECT
public:
    explicit HomeStateProvider(QObject* parent = nullptr) : QObject(parent) {}

    HomePages activePage() const { return activePage_; }

    // Sets the active page and notifies, also when it is the page already
    // shown (the frame then shows it afresh). Never fails.
    void setActivePage(HomePages page);

Q_SIGNALS:
    void changed();

private:
    HomePages activePage_ = HomePages::dashboard;
};

}  // namespace tuvek
