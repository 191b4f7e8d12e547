#pragma once

// What the API client users page does, without widgets: the search over
// UserStateProvider's list, and the connection data a client is set up with.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tuvek {

class UserStateProvider;
struct User;

// One network interface: its name and its addresses, in listing order.
struct NetInterface {
    QString name;
    QStringList addresses;
};

// The host a client reaches this machine at: the first address beginning with
// "192" on an interface whose name does not contain "Virtual" (exact case);
// empty when there is none.
QString chooseHostAddress(const QList<NetInterface>& interfaces);
// The machine's up interfaces, loopback and link-local addresses left out.
QList<NetInterface> systemInterfaces();

// "http://<host>__#__50051__#__8080__#__<name>__#__<key>__#__<secret>".
QString connectionText(const QString& host, const User& user);

class UsersPageState : public QObject {
    Q_OBJECT
public:
    explicit UsersPageState(UserStateProvider& users, QObject* parent = nullptr);

    // The list the page shows: the search result, else nothing when the
    // search found nothing, else every user.
    std::vector<std::shared_ptr<User>> shown() const;
    const QString& notFound() const { return notFound_; }

    // An empty query shows every user again; otherwise the trimmed,
    // lower-cased query is looked for in lower-cased client names. The result
    // is a copy: users added or deleted later show after the next change.
    void searchUser(const QString& query);

    void addUser(const QString& clientName);
    void removeUser(const User& user);

Q_SIGNALS:
    void changed();

private:
    UserStateProvider& users_;
    QString notFound_;
    std::vector<std::shared_ptr<User>> result_;
};

}  // namespace tuvek
