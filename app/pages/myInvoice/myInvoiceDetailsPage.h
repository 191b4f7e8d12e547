#pragma once

// One bill laid out as an invoice from the authority to the taxpayer, with
// "Print", "Download" and, while it is unpaid, "Proceed to Pay".

#include "documents/documentFile.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

class QHBoxLayout;
class QVBoxLayout;

namespace tuvek {

struct BillText;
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
    QWidget* buildCard(const BillText& t, const std::shared_ptr<const MyInvoices>& bill);
    QWidget* buildHeader(const BillText& t, const std::shared_ptr<const MyInvoices>& bill, QWidget* card);
    void buildAmounts(const BillText& t, QWidget* card, QVBoxLayout* c);
    QHBoxLayout* buildActions(const std::shared_ptr<const MyInvoices>& bill);

    InvoiceStateProvider& invoices_;
    DocumentServices documents_;
    UrlLauncher& launcher_;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QWidget* sheet_ = nullptr;  // the shown bill, made afresh on each change
};

}  // namespace tuvek
