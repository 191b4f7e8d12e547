/*
 * Turns each HTTP exchange into a stored record, passing its title, URL, bodies and headers
 * through redaction on the way, and empties the log's box once its file has grown past a limit.
 */
#include "services/requestLog.h"

#include "models/boxNames.h"
#include "models/requestLogModal.h"
#include "services/logs.h"
#include "store/store.h"
#include "text/redaction.h"

#include <QFileInfo>

namespace tuvek {

void RequestLog::add(const RequestLogRow& row) {
    auto record = std::make_shared<RequestLogModal>();
    auto text = [](const QString& s) { return redactedText(s).toStdString(); };
    record->method = row.method.toStdString();
    record->title = text(row.timed ? row.titleFirstLine + QLatin1Char('\n') + Logs::timeText(clock_.now())
                                   : row.titleFirstLine);
    record->statusCode = row.statusCode.toStdString();
    record->url = redactedUrl(QUrl(row.url)).toStdString();
    record->requestBody = text(row.requestBody);
    record->responseBody = text(row.responseBody);
    record->headers = text(row.headers);
    store_.openBox(boxes::kRequestLog).add(store::Value(std::move(record)));
}

void RequestLog::clearIfLarge() {
    auto& box = store_.openBox(boxes::kRequestLog);
    // The size is that of the file on disk; a file that does not exist counts as 0, so the box is
    // kept.
    if (QFileInfo(QString::fromStdString(box.path())).size() > kClearAbove) box.clear();
}

}  // namespace tuvek
