#pragma once

// The "Profile" / "My Invoices" switch of the profile and bill pages.

#include <QWidget>

#include <functional>

namespace tuvek {

class Button;

class ProfileMenu : public QWidget {
    Q_OBJECT
public:
    // A toggle whose flag is on is filled; both are tappable whatever their flags.
    ProfileMenu(bool profileSelected, bool myInvoicesSelected, std::function<void()> onProfile,
                std::function<void()> onMyInvoices, QWidget* parent = nullptr);

    Button* profileToggle() const { return profile_; }
    Button* myInvoicesToggle() const { return myInvoices_; }

private:
    Button* profile_;
    Button* myInvoices_;
};

}  // namespace tuvek
