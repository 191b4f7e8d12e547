/*
 * Picks the folder that downloads go to and writes a complete file into it, reporting failure as
 * an empty path.
 */
#include "services/downloads.h"

#include <QDir>
#include <QSaveFile>

namespace tuvek {

QString downloadsFolder(const QString& configured) {
    if (!configured.isEmpty() && QDir().mkpath(configured)) return configured;
    return QDir::homePath();
}

QString saveDownload(const QString& folder, const QString& name, const QByteArray& bytes) {
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\')) return {};
    const QString path = QDir(folder).filePath(name);
    QSaveFile file(path);
    // QSaveFile replaces the target only at commit, so a short write leaves an earlier file as it
    // was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) return {};
    return path;
}

}  // namespace tuvek
