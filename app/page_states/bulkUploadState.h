#pragma once

// What the bulk upload tab does, without widgets: the chosen file, the upload,
// the job history in a table model and the sheet downloads. Made afresh each
// time the tab is selected.

#include "page_states/pageState.h"
#include "page_states/rowTableModel.h"
// After Qt's headers: moc reads this one.
#include "models/BulkUploadInvoice/bulkUploadHistory.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

namespace tuvek {

class Clock;
class EnvState;
class HttpClient;
namespace store {
class Store;
}

struct BulkUploadServices {
    HttpClient& http;
    const EnvState& env;
    store::Store& store;
    const Clock& clock;
    QString downloadsDir;
    QString templateUrl;  // where "Download Template" fetches from
};

class InvoiceBulkUploadState : public PageState {
    Q_OBJECT
public:
    enum Column { jobTypeColumn, successColumn, progressColumn, dateColumn, inputSheetColumn, outputSheetColumn };
    using HistoryModel = RowTableModel<BulkUploadHistory>;

    explicit InvoiceBulkUploadState(BulkUploadServices services, QObject* parent = nullptr);

    HistoryModel& history() { return *history_; }
    // The file chosen in the dialog: none before the first choice, "" after an upload.
    const std::optional<QString>& chosenFile() const { return chosenFile_; }
    bool uploading() const { return uploads_ > 0; }

    // The first showing: the history loads.
    void firstShown();
    // A file picked in the dialog (a cancelled dialog changes nothing).
    void chooseExcelFile(const QString& path);
    // "Upload": without a chosen file "Please choose excel file"; otherwise the
    // upload starts, the choice is cleared and the history reloads, and again
    // once the upload has ended.
    void uploadFile();
    // A download icon: the job's sheet (nothing when it has no address).
    void downloadSheet(const std::optional<std::string>& url, const QString& label);
    void downloadTemplate();
    // The sheet of a history cell: the input or output sheet column of a
    // job that offers it; false (nothing done) for any other cell.
    bool downloadAt(int row, int column);

    // Loads the history; a non-empty reply replaces the rows, an empty one
    // keeps them. Only the latest load is applied.
    QCoro::Task<void> getBulkUploadInvoicesHistory();

Q_SIGNALS:
    // A short message for the user.
    void message(const QString& text);
    // The choice was cleared: the path field empties.
    void fileCleared();

private:
    QCoro::Task<void> upload(QString path);
    QCoro::Task<void> download(QString url, QString label);

    BulkUploadServices services_;
    HistoryModel* history_;
    std::optional<QString> chosenFile_;
    std::uint64_t load_ = 0;
    int uploads_ = 0;
    bool firstShown_ = false;
};

// The history table's columns: "Job Type", "Success", "In Progress/Failed",
// "Date", "InputSheet", "OutputSheet" (the two sheet cells are empty; the page
// puts its download icons there).
std::vector<TableColumn<BulkUploadHistory>> bulkHistoryColumns();

}  // namespace tuvek
