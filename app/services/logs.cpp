/*
 * Records caught errors in two places, the "errors" box of the store and a text file in the
 * Documents folder, with credentials taken out of the texts first. An entry goes to the box and
 * then to the file; if the box is not open yet or refuses it, the file is not written either.
 * Problems met while logging go to stderr, so that logging an error cannot itself raise another
 * round of logging. The store and the clock are held by reference and must outlive the object.
 */
#include "services/logs.h"

#include "models/boxNames.h"
#include "store/store.h"
#include "text/isoTime.h"
#include "text/redaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iostream>

namespace tuvek {

namespace {

QString entryText(const QString& version, const QString& time, const QString& title, const QString& detail) {
    return QStringLiteral("\nApp version: : ") + version + QStringLiteral(" :: ") + time + QLatin1Char('\n') + title +
           QStringLiteral("\nStackTrace : ") + detail;
}

// Opens (creating) a log file that only the user may read.
bool openUserOnly(QFile& file, QIODevice::OpenMode mode) {
    if (!file.open(mode)) return false;
    // Set after opening, when a newly created file exists to receive them; a file left by an
    // earlier run is narrowed as well.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

}  // namespace

Logs::Logs(store::Store& store, const Clock& clock, QString documentsDir)
    : store_(store), clock_(clock), documentsDir_(std::move(documentsDir)) {}

QString Logs::responseFilePath() const { return QDir(documentsDir_).filePath(QStringLiteral("tuvek_response.txt")); }

QString Logs::timeText(const store::DateTime& t) { return QString::fromStdString(dateTimeText(t)); }

QString Logs::appVersion() const {
    try {
        auto& box = store_.openBox(boxes::kAppInfo);
        if (const auto* v = box.get("appVersion"))
            if (const auto* s = v->getIf<std::string>()) return QString::fromStdString(*s);
    } catch (const std::exception& e) {
        // Printed rather than passed to createLog, which calls this method itself and could
        // recurse without end.
        std::cerr << "appInfo: " << e.what() << std::endl;
    }
    return QStringLiteral("No Version Found");
}

void Logs::createLog(const QString& title, const QString& detail) {
    // Set before anything can fail, so the flag is raised even when the entry is lost.
    errorLogged_ = true;
    const QString version = appVersion();
    const QString safeTitle = redactedText(title);
    const QString safeDetail = redactedText(detail);
    try {
        if (!store_.isOpen(boxes::kErrors)) return;  // too early in start-up: nowhere to keep it
        const QString entry =
            entryText(version, timeText(clock_.now()), safeTitle, safeDetail) + QLatin1Char('\n') + QString(20, QLatin1Char('-'));
        store_.box(boxes::kErrors).add(store::Value(entry.toStdString()));
    } catch (const std::exception& e) {
        std::cerr << "error log: " << e.what() << std::endl;
        return;
    }

    QDir().mkpath(documentsDir_);
    QFile file(responseFilePath());
    // Noted before the file is opened, since opening it for appending creates it.
    const bool existed = file.exists();
    // A file of exactly the limit is kept; one byte more empties it and leaves a "Cleared on" line
    // at the top. It is closed again so that it can be reopened for appending below.
    if (existed && file.size() > kResponseFileLimit) {
        if (openUserOnly(file, QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write((QStringLiteral("Cleared on: ") + timeText(clock_.now()) + QLatin1Char('\n')).toUtf8());
            file.close();
        }
    }
    QString text = entryText(version, timeText(clock_.now()), safeTitle, safeDetail);
    // The line of 33 dashes follows an entry only when the file was already there, a just cleared
    // one included. The first entry of a new file goes without.
    if (existed) text += QLatin1Char('\n') + QString(33, QLatin1Char('-'));
    if (!openUserOnly(file, QIODevice::WriteOnly | QIODevice::Append) || file.write(text.toUtf8()) < 0)
        std::cerr << "response log: " << file.errorString().toStdString() << std::endl;
}

void Logs::appendToResponseFile(const QString& text) {
    QDir().mkpath(documentsDir_);
    QFile file(responseFilePath());
    // The text is written without an added newline or separator, so the caller supplies its own
    // line ends. The size limit is not checked here but at the next createLog.
    if (!openUserOnly(file, QIODevice::WriteOnly | QIODevice::Append) ||
        file.write(redactedText(text).toUtf8()) < 0)
        std::cerr << "response log: " << file.errorString().toStdString() << std::endl;
}

}  // namespace tuvek
