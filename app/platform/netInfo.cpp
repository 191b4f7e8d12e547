/*
 * Reads the machine's interfaces through Qt for a hardware address and IPv4 addresses, and finds a
 * MAC address inside free text. Both interface methods pass over interfaces that are down or
 * loopback, and each call asks Qt afresh, so nothing is cached between calls.
 */
#include "platform/netInfo.h"

#include <QFileInfo>
#include <QNetworkInterface>
#include <QRegularExpression>

namespace tuvek {

namespace {

bool usable(const QNetworkInterface& i) {
    const auto f = i.flags();
    return f.testFlag(QNetworkInterface::IsUp) && !f.testFlag(QNetworkInterface::IsLoopBack);
}

// An empty string counts as zero too, since no character contradicts it.
bool zeroMac(const QString& mac) {
    for (QChar c : mac)
        if (c != QLatin1Char('0') && c != QLatin1Char(':')) return false;
    return true;
}

// Interfaces backed by a device (not bridges, tunnels or containers' veths).
bool physical(const QNetworkInterface& i) {
    return QFileInfo::exists(QStringLiteral("/sys/class/net/") + i.name() + QStringLiteral("/device"));
}

}  // namespace

QString SystemNetInfo::macText() const {
    const auto all = QNetworkInterface::allInterfaces();
    // Two passes over one snapshot: a device-backed interface wins even when listed after a
    // bridge, and the second pass takes the others.
    for (bool wantPhysical : {true, false}) {
        for (const auto& i : all) {
            const QString mac = i.hardwareAddress();
            if (!usable(i) || mac.isEmpty() || zeroMac(mac) || physical(i) != wantPhysical) continue;
            return mac.toUpper().replace(QLatin1Char(':'), QLatin1Char('-'));
        }
    }
    return {};
}

QStringList SystemNetInfo::ipv4Addresses() const {
    QStringList out;
    for (const auto& i : QNetworkInterface::allInterfaces()) {
        if (!usable(i)) continue;
        for (const auto& entry : i.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) out << entry.ip().toString();
    }
    return out;
}

QString firstMacAddress(const QString& text) {
    // Built once and reused; a match keeps the case and separators found in the text.
    static const QRegularExpression pattern(QStringLiteral("(?:[A-Fa-f0-9]{2}[:-]){5}(?:[A-Fa-f0-9]{2})"));
    const auto m = pattern.match(text);
    return m.hasMatch() ? m.captured(0) : QString();
}

}  // namespace tuvek
