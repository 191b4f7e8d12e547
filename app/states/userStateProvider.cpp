/*
 * Keeps a list of the users stored in one box and signals when it changes. Edits go only to the
 * box: addUser() and removeUser() leave the list alone, and the box's listener rebuilds it whole.
 * When the box cannot be opened, box_ stays null and both edits do nothing.
 */
#include "states/userStateProvider.h"

#include "models/boxNames.h"
#include "states/unreadableBox.h"
#include "store/store.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace tuvek {

UserStateProvider::UserStateProvider(store::Store& store, QObject* parent)
    : QObject(parent), box_(openBoxIfReadable(store, boxes::kUser)) {
    if (!box_) {
        unreadable_ = QString::fromStdString(unreadableBoxText("The API client users", boxes::kUser));
        return;
    }
    reload();
    listener_ = box_->listen([this](const store::BoxEvent&) {
        reload();
        Q_EMIT changed();
    });
}

UserStateProvider::~UserStateProvider() {
    // The listener captures this, so it must be gone before the object is.
    if (box_) box_->unlisten(listener_);
}

void UserStateProvider::reload() {
    users_.clear();
    box_->forEach([this](const store::Key&, const store::Value& v) {
        // A value for which record<User>() gives null is left out of the list.
        if (auto user = v.record<User>()) users_.push_back(std::move(user));
    });
}

void UserStateProvider::addUser(const QString& name) {
    if (!box_) return;
    auto user = std::make_shared<User>(name.toStdString(), getRandString(6).toStdString(),
                                       getRandString(12).toStdString());
    box_->put(user->boxKey(), store::Value(user));
}

void UserStateProvider::removeUser(const User& user) {
    if (box_) box_->remove(user.boxKey());
}

QString getRandString(int count) {
    QByteArray bytes;
    bytes.reserve(count);
    while (bytes.size() < count) {
        unsigned char b = 0;
        if (RAND_bytes(&b, 1) != 1) throw std::runtime_error("The secure random source failed.");
        // 255 is redrawn so that every value 0..254 is equally likely.
        if (b != 255) bytes.append(static_cast<char>(b));
    }
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

}  // namespace tuvek
