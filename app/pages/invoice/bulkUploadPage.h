#pragma once

// The "Upload Bulk Invoice" tab: the template download, the file choice and
// upload, and the history of import jobs with their sheets. What it does
// lives in InvoiceBulkUploadState; this shows it.

#include "page_states/bulkUploadState.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QStackedWidget;
class QTableView;

namespace tuvek {

class Dialogs;

class InvoiceBulkUpload : public QWidget {
    Q_OBJECT
public:
    InvoiceBulkUpload(BulkUploadServices services, Dialogs& dialogs, QWidget* parent = nullptr);

    InvoiceBulkUploadState& state() { return *state_; }

    // "Browse": the file dialog, through the dialogs seam.
    void chooseExcelFile();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildUploadSection(QWidget* parent);
    QWidget* buildHistoryHeader(QWidget* parent);
    void rebuild();
    void placeSheetButtons();

    InvoiceBulkUploadState* state_;
    Dialogs& dialogs_;
    QLineEdit* path_ = nullptr;
    QStackedWidget* history_ = nullptr;
    QTableView* table_ = nullptr;
};

}  // namespace tuvek
