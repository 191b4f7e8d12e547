#pragma once

// Files the pages save for the user: the Downloads folder, made when missing
// (the home folder when it cannot be), and a whole-file write.

#include <QByteArray>
#include <QString>

namespace tuvek {

// `configured` (the Downloads folder) after making it; the home folder when it
// is not set or cannot be made.
QString downloadsFolder(const QString& configured);

// Writes `bytes` to `name` inside `folder`, replacing a file of that name;
// the full path, or empty when nothing was written. `name` holds no separator.
QString saveDownload(const QString& folder, const QString& name, const QByteArray& bytes);

}  // namespace tuvek
