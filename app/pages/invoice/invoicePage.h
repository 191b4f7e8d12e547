#pragma once

// The invoices page: the local queue, the authority's history and the bulk
// upload on the left; the selected invoice with "Print" and "Download" on the
// right. What it does lives in InvoicePageState; this shows it.

#include "documents/taxInvoicePdf.h"
#include "page_states/invoicePageState.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace tuvek {

class DropDown;
struct InvoiceDetailText;
struct InvoiceItemTable;
class InvoiceListModel;
class ItemTableView;

class InvoicePage : public QWidget {
    Q_OBJECT
public:
    InvoicePage(InvoicePageServices services, DocumentServices documents, QWidget* parent = nullptr);

    InvoicePageState& state() { return *state_; }

    // What the "Upload Bulk Invoice" tab shows, made afresh each time the tab
    // is selected; without one it shows its name alone.
    void setBulkUploadFactory(std::function<QWidget*(QWidget* parent)> factory);
    QWidget* bulkUpload() const { return bulkUpload_; }
    InvoiceListModel& localModel() { return *model_; }

    // Print preview of the shown invoice, and its download (the tests await these).
    QCoro::Task<void> printInvoice(std::shared_ptr<const Invoice> invoice);
    QCoro::Task<void> saveInvoice(std::shared_ptr<const Invoice> invoice);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildLeft();
    QHBoxLayout* buildTabs(QWidget* pane);
    QHBoxLayout* buildTitle(QWidget* pane);
    QWidget* buildDates(QWidget* pane);
    QWidget* buildLocalList();
    QWidget* buildHistory();
    QWidget* buildBulkHost();
    QWidget* buildRight();
    void rebuild();
    void rebuildDetail();
    QWidget* buildDetailHeader(const InvoiceDetailText& text);
    QWidget* buildDetailActions(const std::shared_ptr<const Invoice>& invoice);
    QWidget* buildItemTable(const InvoiceItemTable& items);
    void selectInList(const Invoice& invoice);
    void showBulkUpload(bool shown);
    void fitWidth();
    void setRowHeight(int height);
    // Fits the item table to the pane's width.
    void fitItemTable();
    void pickDate(bool from);

    InvoicePageServices services_;
    DocumentServices documents_;
    InvoicePageState* state_;
    InvoiceListModel* model_;
    QPushButton* tabs_[3] = {};
    DropDown* period_ = nullptr;
    QWidget* dates_ = nullptr;
    QLabel* fromText_ = nullptr;
    QLabel* toText_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QTableView* local_ = nullptr;
    QStackedWidget* history_ = nullptr;
    QListWidget* historyList_ = nullptr;
    QWidget* historyFailure_ = nullptr;
    QWidget* detail_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    ItemTableView* itemTable_ = nullptr;
    std::function<QWidget*(QWidget*)> bulkUploadFactory_;
    QWidget* bulkHost_ = nullptr;
    QWidget* detailPane_ = nullptr;
    QWidget* bulkUpload_ = nullptr;
    int shownTab_ = -1;
    int wide_ = -1;  // the window was >= 1000 wide at the last layout; -1 before the first
};

}  // namespace tuvek
