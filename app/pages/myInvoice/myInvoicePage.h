#pragma once

// The taxpayer's bills: the period, the tax collected this month and one card
// per bill, leading to its details and its payment. What it does lives in
// MyInvoiceState; this shows it.

#include "page_states/myInvoiceState.h"

#include <QFrame>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>

class QBoxLayout;
class QGridLayout;
class QStackedWidget;

namespace tuvek {

class DropDown;
struct BuildSettings;
class UrlLauncher;

// "Paid" in green, "Pending" in red; any other text as "Paid".
class StatusBadge : public QLabel {
    Q_OBJECT
public:
    explicit StatusBadge(const QString& text, QWidget* parent = nullptr);
};

// One bill's card; a tap outside its button runs `onTap`.
class MyInvoiceListItem : public QFrame {
    Q_OBJECT
public:
    MyInvoiceListItem(std::shared_ptr<MyInvoices> bill, std::function<void()> onTap, std::function<void()> onPay,
                      QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> onTap_;
    // The amount and, at its right, "Pay Now" or the paid amount; under it
    // when the card is too narrow for both, so no amount is ever split.
    QBoxLayout* amountRow_ = nullptr;
    QWidget* amount_ = nullptr;
    QWidget* amountEnd_ = nullptr;
};

class MyInvoicePage : public QWidget {
    Q_OBJECT
public:
    MyInvoicePage(MyInvoiceServices services, UrlLauncher& launcher, QWidget* parent = nullptr);

    MyInvoiceState& state() { return *state_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    MyInvoiceState* state_;
    UrlLauncher& launcher_;
    const BuildSettings& settings_;
    DropDown* period_ = nullptr;
    QLabel* tax_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* cards_ = nullptr;
    QGridLayout* grid_ = nullptr;
};

// The bill's texts that the card shows, line by line.
QString cardAmountText(const MyInvoices& bill);

}  // namespace tuvek
