/*
 * Runs spreadsheet uploads, history loads and sheet downloads as coroutines and reports to the
 * page through signals. They are started without being awaited, so each catches its own exceptions
 * and logs them. The page may be deleted during a wait, so a QPointer to the state is tested
 * before members are used again. History loads also carry a number, which lets a newer load
 * replace one still waiting.
 */
#include "page_states/bulkUploadState.h"

#include "models/BulkUploadInvoice/bulkUploadHistory.h"
#include "services/bulkInvoiceUpload.h"
#include "services/dashboardAnalysis.h"
#include "states/envState.h"
#include "text/isoTime.h"

#include <QDate>
#include <QDebug>
#include <QPointer>

namespace tuvek {

namespace {

QString countText(const std::optional<std::int64_t>& n) {
    return n ? QString::number(*n) : QStringLiteral("null");
}

}  // namespace

std::vector<TableColumn<BulkUploadHistory>> bulkHistoryColumns() {
    const auto centred = Qt::AlignCenter;
    // The order must match the Column enum, since downloadAt recognises the sheet cells by
    // position: InputSheet is 4 and OutputSheet is 5.
    return {
        {QStringLiteral("Job Type"),
         [](const BulkUploadHistory& h) -> QVariant {
             return h.jobType ? QString::fromStdString(*h.jobType) : QString();
         },
         centred},
        {QStringLiteral("Success"),
         [](const BulkUploadHistory& h) -> QVariant { return h.stats ? countText(h.stats->success) : QString(); },
         centred},
        {QStringLiteral("In Progress/Failed"),
         [](const BulkUploadHistory& h) -> QVariant {
             // A missing count shows as the word null: 12 processed with no failed count reads "12
             // / null". A job without stats reads "null / null" here, while its Success cell stays
             // blank.
             return QString(countText(h.stats ? h.stats->totalProcessed : std::nullopt) + QStringLiteral(" / ") +
                            countText(h.stats ? h.stats->failed : std::nullopt));
         },
         centred},
        {QStringLiteral("Date"),
         [](const BulkUploadHistory& h) -> QVariant {
             // In the zone the back end wrote it in.
             const CivilTime c = civilTime(h.updatedAt);
             // A day that does not exist makes an invalid QDate, whose text is empty, so the cell
             // is blank.
             return QDate(c.year, c.month, c.day).toString(QStringLiteral("dd-MM-yyyy"));
         },
         centred},
        {QStringLiteral("InputSheet"), {}, centred},
        {QStringLiteral("OutputSheet"), {}, centred},
    };
}

InvoiceBulkUploadState::InvoiceBulkUploadState(BulkUploadServices services, QObject* parent)
    : PageState(parent), services_(std::move(services)), history_(new HistoryModel(bulkHistoryColumns(), this)) {}

void InvoiceBulkUploadState::firstShown() {
    if (firstShown_) return;
    // Set before the load starts, so showing the tab again does not load a second time.
    firstShown_ = true;
    getBulkUploadInvoicesHistory();
}

void InvoiceBulkUploadState::chooseExcelFile(const QString& path) {
    chosenFile_ = path;
    Q_EMIT changed();
}

void InvoiceBulkUploadState::uploadFile() {
    if (!chosenFile_ || chosenFile_->isEmpty()) {
        Q_EMIT message(QStringLiteral("Please choose excel file"));
        return;
    }
    // The coroutine takes the path by value, so clearing the choice on the next line does not
    // affect the running upload. The choice becomes "" and not none; the check above refuses both.
    upload(*chosenFile_);
    chosenFile_ = QString();
    Q_EMIT fileCleared();
    // If this load is still waiting when the finished upload starts its own, its reply is dropped
    // by the load number.
    getBulkUploadInvoicesHistory();
}

QCoro::Task<void> InvoiceBulkUploadState::upload(QString path) {
    QPointer<InvoiceBulkUploadState> self(this);
    // A count and not a flag, because another file can be uploaded while one is still going.
    ++uploads_;
    try {
        // The services outlive every page; this state may not.
        const UploadOutcome outcome =
            co_await bulkUploadInvoice(AnalyticsAccess{services_.http, services_.env, services_.store}, path);
        if (!self) co_return;
        --uploads_;
        if (outcome == UploadOutcome::uploaded) Q_EMIT message(QStringLiteral("File Uploaded Successfully"));
        else if (outcome == UploadOutcome::refused) Q_EMIT message(QStringLiteral("Failed..."));
        Q_EMIT changed();
        // The job the back end has just made shows now.
        getBulkUploadInvoicesHistory();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("uploadFile: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> InvoiceBulkUploadState::getBulkUploadInvoicesHistory() {
    QPointer<InvoiceBulkUploadState> self(this);
    // The number of this load. If load 1 is waiting when load 2 starts, load 1 finds load_ at 2 on
    // its return and stops, leaving the rows and the loading state to load 2.
    const std::uint64_t load = ++load_;
    setLoading(true);
    std::vector<BulkUploadHistory> list;
    try {
        list = co_await getBulkUploadInvoiceList(AnalyticsAccess{services_.http, services_.env, services_.store});
    } catch (const std::exception& e) {
        // A failed load goes on with an empty list, so the old rows stay and the loading state
        // still ends.
        qDebug().noquote() << QStringLiteral("getBulkUploadInvoicesHistory: ") + QString::fromUtf8(e.what());
    }
    // The pointer is tested first, because load_ is a member and gone with the page.
    if (!self || load != load_) co_return;
    if (!list.empty()) history_->setRows(std::move(list));
    setLoading(false);
}

void InvoiceBulkUploadState::downloadSheet(const std::optional<std::string>& url, const QString& label) {
    if (!url) return;
    download(QString::fromStdString(*url), label);
}

void InvoiceBulkUploadState::downloadTemplate() { download(services_.templateUrl, QStringLiteral("Template")); }

bool InvoiceBulkUploadState::downloadAt(int row, int column) {
    // The row is checked before the job is fetched; a column other than the two sheet columns
    // falls through to false.
    if (row < 0 || row >= history_->rowCount()) return false;
    const BulkUploadHistory& job = history_->row(row);
    if (column == inputSheetColumn && job.offersInputSheet()) {
        downloadSheet(job.inputSheet, QStringLiteral("InputSheet"));
        return true;
    }
    if (column == outputSheetColumn && job.offersOutputSheet()) {
        downloadSheet(job.outputSheet, QStringLiteral("OutputSheet"));
        return true;
    }
    return false;
}

QCoro::Task<void> InvoiceBulkUploadState::download(QString url, QString label) {
    QPointer<InvoiceBulkUploadState> self(this);
    try {
        // The references and a copy of the folder are taken before the wait, so the download uses
        // nothing stored inside this object.
        HttpClient& http = services_.http;
        const Clock& clock = services_.clock;
        const QString folder = services_.downloadsDir;
        const QString path = co_await downloadExcelFile(http, url, label, folder, clock);
        if (!self) co_return;
        // An empty path is a failure reported without an exception.
        Q_EMIT message(path.isEmpty() ? QStringLiteral("Failed...") : QStringLiteral("Sheet saved to ") + path);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("downloadExcelFile: ") + QString::fromUtf8(e.what());
    }
}

}  // namespace tuvek
