/*
 * Backs a page that lists API client users: it narrows the provider's list by name, passes
 * additions and removals on to the provider, and builds the text a client is set up with. A search
 * leaves its outcome in result_ and notFound_, which shown() reads. The provider's changed signal
 * is sent on as this object's own, so the page needs to listen here only.
 */
#include "page_states/usersPageState.h"

#include "models/user.h"
#include "states/userStateProvider.h"

#include <QNetworkInterface>

namespace tuvek {

QString chooseHostAddress(const QList<NetInterface>& interfaces) {
    for (const NetInterface& i : interfaces) {
        if (i.name.contains(QStringLiteral("Virtual"))) continue;
        for (const QString& address : i.addresses)
            if (address.startsWith(QStringLiteral("192"))) return address;
    }
    return {};
}

QList<NetInterface> systemInterfaces() {
    QList<NetInterface> out;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (!(i.flags() & QNetworkInterface::IsUp)) continue;
        NetInterface entry{i.humanReadableName(), {}};
        for (const QNetworkAddressEntry& a : i.addressEntries()) {
            const QHostAddress ip = a.ip();
            if (ip.isLoopback() || ip.isLinkLocal()) continue;
            entry.addresses << ip.toString();
        }
        if (!entry.addresses.isEmpty()) out << entry;
    }
    return out;
}

QString connectionText(const QString& host, const User& user) {
    return QStringLiteral("http://") + host + QStringLiteral("__#__50051__#__8080__#__") + QString::fromStdString(user.name) +
           QStringLiteral("__#__") + QString::fromStdString(user.key) + QStringLiteral("__#__") +
           QString::fromStdString(user.secret);
}

UsersPageState::UsersPageState(UserStateProvider& users, QObject* parent) : QObject(parent), users_(users) {
    connect(&users_, &UserStateProvider::changed, this, &UsersPageState::changed);
}

std::vector<std::shared_ptr<User>> UsersPageState::shown() const {
    if (!result_.empty()) return result_;
    if (!notFound_.isEmpty()) return {};
    return users_.users();
}

void UsersPageState::searchUser(const QString& query) {
    if (query.isEmpty()) {
        result_.clear();
        notFound_.clear();
    } else {
        // Blanks alone trim to an empty needle, which every name contains, so such a query finds
        // all users rather than ending the search.
        const QString needle = query.trimmed().toLower();
        result_.clear();
        for (const auto& user : users_.users())
            if (QString::fromStdString(user->name).toLower().contains(needle)) result_.push_back(user);
        notFound_ = result_.empty() ? QStringLiteral("User not found!") : QString();
    }
    Q_EMIT changed();
}

void UsersPageState::addUser(const QString& clientName) { users_.addUser(clientName); }

void UsersPageState::removeUser(const User& user) { users_.removeUser(user); }

}  // namespace tuvek
