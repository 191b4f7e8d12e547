#pragma once

// An API client user: local client software authenticates with its key and
// secret. Stored in the box "user" under name + ":" + key.

#include "models/recordCodec.h"

#include <string>

namespace tuvek {

struct User : store::Record {
    std::string name;    // client name entered on the page
    std::string key;     // 8 characters, Base64url
    std::string secret;  // 16 characters, Base64url; stored protected
    bool enabled = true;

    User() = default;
    User(std::string name, std::string key, std::string secret, bool enabled = true);

    // The key of the user's entry in the box "user".
    std::string boxKey() const { return name + ":" + key; }
};

class UserAdapter final : public TableCodec<User> {
public:
    static constexpr int kTypeId = 10;
    explicit UserAdapter(ProtectorPtr protector);
};

}  // namespace tuvek
