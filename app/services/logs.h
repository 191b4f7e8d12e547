#pragma once

// The error log: one text entry per caught error in the box "errors", also
// appended to the response log file in the Documents folder.

#include "runtime/clock.h"

#include <QString>
#include <QStringList>

namespace tuvek {

namespace store {
class Store;
}

class Logs {
public:
    static constexpr qint64 kResponseFileLimit = 104857600;  // larger than this: the file starts afresh

    // `documentsDir` is the folder of the response log file (created when missing).
    Logs(store::Store& store, const Clock& clock, QString documentsDir);

    // Adds an entry to "errors" and to the response log file. Never throws: a
    // failure is printed on stderr. Before "errors" is open the entry is lost.
    // Credentials in the texts are emptied first.
    void createLog(const QString& title, const QString& detail);

    // Appends raw lines to the response log file (the sign-in writes its own).
    void appendToResponseFile(const QString& text);

    // Set by every createLog; the configuration page offers to save the logs then.
    bool errorLogged() const { return errorLogged_; }

    // The error list as the log page shows it, joined by "\n", to
    // "logs.txt" in the Documents folder (replacing it). Never throws; false
    // when it could not be written.
    bool saveFile(const QStringList& entries);

    // "logs.zip" in the Documents folder, holding "errorLog.txt" (the error
    // entries, newest first) and "responseLog.txt" (the request-log rows,
    // newest first). The archive is written under a temporary name and renamed
    // into place. Never throws: a failure is logged under
    // "saveZipFile() :: LOG" and gives false.
    bool saveZipFile();

    QString responseFilePath() const;
    QString appVersion() const;  // "appVersion" of "appInfo", or "No Version Found"

    // Local "YYYY-MM-DD HH:MM:SS.ffffff", the time form of log entries and titles.
    static QString timeText(const store::DateTime& t);

private:
    store::Store& store_;
    const Clock& clock_;
    QString documentsDir_;
    bool errorLogged_ = false;
};

}  // namespace tuvek
