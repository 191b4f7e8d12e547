#pragma once

// "Select Your Bank": the payment channels of one bill; "Continue" opens the
// chosen channel's payment page in the browser and closes the dialog.

#include <QDialog>

#include <memory>

class QRadioButton;

namespace tuvek {

struct MyInvoices;
struct BuildSettings;
class UrlLauncher;

class BankListDialog : public QDialog {
    Q_OBJECT
public:
    // `launcher` and `settings` (the payment pages) must outlive the dialog.
    BankListDialog(std::shared_ptr<const MyInvoices> bill, UrlLauncher& launcher, const BuildSettings& settings,
                   QWidget* parent = nullptr);

    int selectedIndex() const { return selected_; }
    void onChangedBank(int index);
    void onContinuePressed();

private:
    std::shared_ptr<const MyInvoices> bill_;
    UrlLauncher& launcher_;
    const BuildSettings& settings_;
    int selected_ = 0;
    QRadioButton* radios_[2] = {};
};

// Opens the dialog window-modal over `parent` (deleted when closed).
BankListDialog* openBankListDialog(std::shared_ptr<const MyInvoices> bill, UrlLauncher& launcher,
                                   const BuildSettings& settings, QWidget* parent);

// The launcher the pages use: the screen services' own, else the desktop's.
class UrlLauncher;
struct ScreenServices;
UrlLauncher& urlLauncherOf(const ScreenServices& services);

}  // namespace tuvek
