/*
 * Lets only valid web addresses through, then tries the injected desktop handler and after it
 * xdg-open, which is looked up anew at each use.
 */
#include "platform/urlLauncher.h"

#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace tuvek {

namespace {

bool isWebAddress(const QUrl& url) {
    // QUrl keeps schemes in lower case, so HTTPS typed in capitals passes too.
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

QString xdgOpen() { return QStandardPaths::findExecutable(QStringLiteral("xdg-open")); }

}  // namespace

SystemUrlLauncher::SystemUrlLauncher(DesktopOpen desktopOpen) : desktopOpen_(std::move(desktopOpen)) {}

bool SystemUrlLauncher::canOpen(const QUrl& url) const {
    // A desktop handler counts without being asked, so open() may still return false after a true
    // here.
    return isWebAddress(url) && (desktopOpen_ || !xdgOpen().isEmpty());
}

bool SystemUrlLauncher::open(const QUrl& url) {
    if (!isWebAddress(url)) return false;
    if (desktopOpen_ && desktopOpen_(url)) return true;
    const QString program = xdgOpen();
    if (program.isEmpty()) return false;
    // No shell: the address is one argument.
    return QProcess::startDetached(program, {url.toString(QUrl::FullyEncoded)});
}

}  // namespace tuvek
