// The log page's files: "logs.txt" and the archive "logs.zip", both in the
// Documents folder and readable by the user only.

#include "services/logs.h"

#include "models/boxNames.h"
#include "models/requestLogModal.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <zip.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace tuvek {

namespace {

constexpr QFileDevice::Permissions kUserOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Replaces `path` with `text` in one step (a temporary file renamed into place).
void writeUserOnly(const QString& path, const QString& text) {
    // The permissions are narrowed before any text is written, so the log is not exposed
    // meanwhile. If a step throws, the uncommitted QSaveFile drops its temporary file and the old
    // file at this path stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kUserOnly))
        throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure, and commit is the step that puts the new file in place.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
}

QStringList newestFirstErrors(store::Store& store) {
    QStringList entries;
    store.openBox(boxes::kErrors).forEach([&](const store::Key&, const store::Value& v) {
        // Prepending reverses the visiting order, so the newest entry comes first as long as the
        // box is visited oldest first. Values that are not text are skipped.
        if (const auto* s = v.getIf<std::string>()) entries.prepend(QString::fromStdString(*s));
    });
    return entries;
}

const std::string& required(const std::optional<std::string>& field, const char* name) {
    if (!field) throw std::runtime_error(std::string("A request-log row has no ") + name + ".");
    // The reference points into the caller's optional, so it must not outlive the row it came
    // from.
    return *field;
}

QStringList newestFirstRequests(store::Store& store) {
    QStringList texts;
    // Visited one by one, not copied out whole: the log can be large.
    store.openBox(boxes::kRequestLog).forEach([&](const store::Key&, const store::Value& v) {
        const auto row = v.record<RequestLogModal>();
        // Unlike the error list, this one is strict: a foreign value or a row lacking a field
        // throws and stops the whole archive.
        if (!row) throw std::runtime_error("A request-log entry is not a request-log row.");
        // A row ends with 38 dashes and a newline, and joining the rows adds another newline,
        // which leaves an empty line between them.
        const std::string text = required(row->title, "title") + "\n" + required(row->url, "URL") + "\t" +
                                 required(row->statusCode, "status") + "\n" +
                                 required(row->requestBody, "request body") + "\n" +
                                 required(row->responseBody, "response body") + "\n" + std::string(38, '-') + "\n";
        texts.prepend(QString::fromStdString(text));
    });
    return texts;
}

// Owns an open archive until it is closed; discards it otherwise.
class ZipWriter {
public:
    explicit ZipWriter(const std::string& path) {
        int error = 0;
        // ZIP_TRUNCATE ignores whatever an existing file of that name holds, so the archive starts
        // empty.
        zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!zip_) {
            // A failed open leaves no archive to ask for its error, so the code is turned into
            // text through a separate error object. The text is copied before that object is
            // released.
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            const std::string message = zip_error_strerror(&e);
            zip_error_fini(&e);
            throw std::runtime_error(path + ": " + message);
        }
    }
    ~ZipWriter() {
        // Reached with an open archive when an exception cut the work short: discarding frees it
        // without writing. After a successful close the pointer is null and nothing is left to do.
        if (zip_) zip_discard(zip_);
    }
    // Two copies would each discard the same archive handle.
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds the file at `path` under its bare name with its time and mode; the
    // file is read when the archive closes.
    void addFile(const QString& path) {
        const QFileInfo info(path);
        zip_source_t* source = zip_source_file(zip_, QFile::encodeName(path).constData(), 0, -1);
        if (!source) fail();
        const zip_int64_t index =
            zip_file_add(zip_, info.fileName().toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        // The archive takes over the source only when adding succeeds; after a failure it still
        // belongs to this method and must be freed here.
        if (index < 0) {
            zip_source_free(source);
            fail();
        }
        std::error_code ec;
        const auto mode = std::filesystem::status(QFile::encodeName(path).toStdString(), ec).permissions();
        if (ec) throw std::runtime_error(path.toStdString() + ": " + ec.message());
        // Unix attributes keep the file mode in the upper 16 bits, with 0100000 marking a regular
        // file. A file with mode 0600 gives 0100600, stored as 0x81800000.
        const zip_uint32_t attributes = (0100000u | static_cast<zip_uint32_t>(mode)) << 16;
        if (zip_file_set_mtime(zip_, static_cast<zip_uint64_t>(index), info.lastModified().toSecsSinceEpoch(), 0) < 0 ||
            zip_file_set_external_attributes(zip_, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, attributes) < 0)
            fail();
    }

    void close() {
        // The pointer is cleared only after success. If closing fails the archive still exists, so
        // fail can read its message and the destructor then discards it.
        if (zip_close(zip_) < 0) fail();
        zip_ = nullptr;
    }

private:
    [[noreturn]] void fail() { throw std::runtime_error(zip_strerror(zip_)); }
    zip_t* zip_ = nullptr;
};

}  // namespace

bool Logs::saveFile(const QStringList& entries) {
    try {
        QDir().mkpath(documentsDir_);
        writeUserOnly(QDir(documentsDir_).filePath(QStringLiteral("logs.txt")), entries.join(QLatin1Char('\n')));
        return true;
    } catch (const std::exception& e) {
        std::cerr << "saveFile(): " << e.what() << std::endl;
        return false;
    }
}

bool Logs::saveZipFile() {
    const QDir dir(documentsDir_);
    // The temporary file sits in the target folder so that the final rename stays within one file
    // system. Twelve hex digits of a new UUID keep separate runs from sharing a name.
    const QString temporary =
        dir.filePath(QStringLiteral(".logs.zip.") + QUuid::createUuid().toString(QUuid::Id128).left(12));
    try {
        // Both logs are read before any file is written, so an unusable row ends the attempt with
        // nothing new on disk.
        const QStringList errors = newestFirstErrors(store_);
        const QStringList requests = newestFirstRequests(store_);
        QDir().mkpath(documentsDir_);
        const QString errorPath = dir.filePath(QStringLiteral("errorLog.txt"));
        const QString responsePath = dir.filePath(QStringLiteral("responseLog.txt"));
        writeUserOnly(errorPath, errors.join(QLatin1Char('\n')));
        writeUserOnly(responsePath, requests.join(QLatin1Char('\n')));

        ZipWriter zip(QFile::encodeName(temporary).toStdString());
        zip.addFile(errorPath);
        zip.addFile(responsePath);
        // Closing reads the two text files and creates the archive on disk. It must therefore come
        // before the permission change and the rename, and before the text files are removed.
        zip.close();
        // Done before the rename, so the archive never carries its final name with wider
        // permissions.
        if (!QFile::setPermissions(temporary, kUserOnly))
            throw std::runtime_error("Could not make the log archive private.");
        // This rename replaces an earlier "logs.zip", whereas QFile::rename refuses to overwrite.
        std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                                QFile::encodeName(dir.filePath(QStringLiteral("logs.zip"))).toStdString());
        QFile::remove(errorPath);
        QFile::remove(responsePath);
        return true;
    } catch (const std::exception& e) {
        // Unwinding has already destroyed the ZipWriter here, so the archive is no longer open.
        // Removing a temporary file that was never created does no harm.
        QFile::remove(temporary);
        createLog(QStringLiteral("saveZipFile() :: LOG"), QString::fromUtf8(e.what()));
        std::cerr << e.what() << std::endl;
        return false;
    }
}

}  // namespace tuvek
