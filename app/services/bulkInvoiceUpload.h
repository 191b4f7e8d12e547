#pragma once

// The bulk upload page's calls: the job history, the upload of a spreadsheet
// as a multipart form, and the download of a job's sheet or the template.

#include "models/BulkUploadInvoice/bulkUploadHistory.h"
#include "services/dashboardAnalysis.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <vector>

namespace tuvek {

struct BuildSettings;
class Clock;

inline constexpr const char* kBulkHistoryPath = "/bulk-upload/bulk-import-report/list?jobType=INVOICE_IMPORT";
inline constexpr const char* kBulkImportPath = "/bulk-upload/bulk-invoice-import";
inline constexpr const char* kTemplatePath = "/files/bulkinvoiceupload/input/tvCW93";

// The template's address on the storage bucket of the build.
QString templateUrl(const BuildSettings& settings);

// GET the history with the token alone; on 200 its "data" read strictly, in
// order. Never throws: any failure or another status gives an empty list.
QCoro::Task<std::vector<BulkUploadHistory>> getBulkUploadInvoiceList(AnalyticsAccess access);

// A multipart/form-data body: the text field "provider", then the file part
// "dataFile" (application/octet-stream). The boundary is plain alphanumeric.
struct MultipartForm {
    QByteArray contentType;  // "multipart/form-data; boundary=…"
    QByteArray body;
};
MultipartForm uploadForm(const QByteArray& provider, const QString& fileName, const QByteArray& bytes,
                         const QByteArray& boundary);

enum class UploadOutcome {
    uploaded,  // 200
    refused,   // any other status
    noReply,   // nothing was sent or no answer came (the reason went to the debug console)
};

// POSTs the file at `path` to the import endpoint. Never throws.
QCoro::Task<UploadOutcome> bulkUploadInvoice(AnalyticsAccess access, QString path);

// GETs the sheet at `url` (http or https only, no extra headers) and writes it
// to "<label>_<day>_<ms>.xlsx" in `folder`; the path, or empty when the fetch
// failed, the status was not 2xx or the file could not be written. Never throws.
QCoro::Task<QString> downloadExcelFile(HttpClient& http, QString url, QString label, QString folder,
                                       const Clock& clock);

}  // namespace tuvek
