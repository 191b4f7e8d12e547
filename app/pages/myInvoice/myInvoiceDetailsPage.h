#pragma once

// One bill laid out as an invoice from the authority to the taxpayer, with
// "Print", "Download" and, while it is unpaid, "Proceed to Pay".

#include "documents/taxInvoicePdf.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace tuvek {

class InvoiceStateProvider;
struct MyInvoices;
class UrlLauncher;

class MyInvoiceDetailsPage : public QWidget {
    Q_OBJECT
public:
    MyInvoiceDetailsPage(InvoiceStateProvider& invoices, DocumentServices documents, UrlLauncher& launcher,
                         QWidget* parent = nullptr);

    // The document into the Downloads folder, and into the print dialog (the tests await these).
    QCoro::Task<void> saveInvoice(std::shared_ptr<const MyInvoices> bill);
    QCoro::Task<void> printInvoice(std::shared_ptr<const MyInvoices> bill);

private:
    void rebuild();
    void fetchLogo(QString url);

    InvoiceStateProvider& invoices_;
    DocumentServices documents_;
    UrlLauncher& launcher_;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QWidget* sheet_ = nullptr;  // the shown bill, made afresh on each change
    QLabel* logo_ = nullptr;
};

}  // namespace tuvek
