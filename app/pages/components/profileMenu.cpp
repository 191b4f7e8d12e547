/*
 * Puts two toggle buttons in a row and fixes their look from the flags passed at construction; the
 * menu keeps no selection of its own, so a different selection takes a new menu.
 */
#include "pages/components/profileMenu.h"

#include "pages/components/button.h"
#include "theme/theme.h"

#include <QHBoxLayout>

namespace tuvek {

ProfileMenu::ProfileMenu(bool profileSelected, bool myInvoicesSelected, std::function<void()> onProfile,
                         std::function<void()> onMyInvoices, QWidget* parent)
    : QWidget(parent) {
    auto make = [this](const QString& label, bool selected, std::function<void()> handler) {
        // The flag drives two arguments that belong together: a selected toggle passes false and
        // white, an unselected one true and the accent colour.
        auto* b = new Button(label, std::move(handler), !selected, selected ? theme::white() : theme::accent(), 8, this);
        b->setMinimumWidth(120);
        return b;
    };
    profile_ = make(QStringLiteral("Profile"), profileSelected, std::move(onProfile));
    profile_->setObjectName(QStringLiteral("profileToggle"));
    myInvoices_ = make(QStringLiteral("My Invoices"), myInvoicesSelected, std::move(onMyInvoices));
    myInvoices_->setObjectName(QStringLiteral("myInvoicesToggle"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(profile_);
    layout->addWidget(myInvoices_);
}

}  // namespace tuvek
