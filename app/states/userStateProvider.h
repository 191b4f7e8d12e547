#pragma once

// The API client users (box "user"), listed in the box's key order and
// refreshed on every change of the box.

#include "models/user.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace tuvek {

namespace store {
class Store;
class Box;
}  // namespace store

class UserStateProvider : public QObject {
    Q_OBJECT
public:
    explicit UserStateProvider(store::Store& store, QObject* parent = nullptr);
    ~UserStateProvider() override;

    const std::vector<std::shared_ptr<User>>& users() const { return users_; }
    // Empty while the box "user" is open; else why no user can be listed,
    // added or removed (the box could not be opened at start-up).
    const QString& unreadable() const { return unreadable_; }

    // A new enabled user with a fresh key (8 characters) and secret (16).
    // The list follows when the box reports the change. Both do nothing while
    // the box is unreadable.
    void addUser(const QString& name);
    void removeUser(const User& user);

Q_SIGNALS:
    void changed();

private:
    void reload();
    store::Box* box_;  // null when it could not be opened
    QString unreadable_;
    std::uint64_t listener_ = 0;
    std::vector<std::shared_ptr<User>> users_;
};

// `count` bytes from the system's secure random source, each uniform in
// 0..254, as URL-safe Base64 with "=" padding where the length needs it.
QString getRandString(int count);

}  // namespace tuvek
