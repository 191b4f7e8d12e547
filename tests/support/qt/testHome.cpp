/*
 * Swaps three environment variables for paths in a temporary folder and puts the saved values back
 * at the end.
 */
#include "support/qt/testHome.h"

#include <QDir>
#include <QStandardPaths>

namespace tuvek::testing {

TestHome::TestHome()
    : oldHome_(qgetenv("HOME")), oldData_(qgetenv("XDG_DATA_HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", dir_.path().toUtf8());
    // Set besides HOME, because inherited XDG values would take precedence over it and lead
    // outside the temporary folder.
    qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/.config")).toUtf8());
}

TestHome::~TestHome() {
    qputenv("HOME", oldHome_);
    qputenv("XDG_DATA_HOME", oldData_);
    qputenv("XDG_CONFIG_HOME", oldConfig_);
}

QString TestHome::dataDir() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString TestHome::documentsDir() const {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}  // namespace tuvek::testing
