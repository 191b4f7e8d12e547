#pragma once

// Authorisation of local client software by the key and secret of an API
// client user (records of the box "user").

#include "models/user.h"

#include <memory>
#include <string_view>

namespace tuvek::store {
class Box;
}

namespace tuvek {

// True when both texts are equal. Texts of equal length are compared in time
// that does not depend on where they differ; the length itself is not secret
// (keys are 8 characters, secrets 16).
bool sameSecret(std::string_view a, std::string_view b);

// The enabled user of `users` whose key and secret equal `key` and `secret`
// (exact, case-sensitive), or null. An empty key or secret never authorises,
// nor does a user whose stored key or secret reads as empty (a secret that
// could not be unprotected reads so). Entries that are not User records are
// skipped. Qt thread (the box's thread).
std::shared_ptr<User> authorizedUser(const store::Box& users, std::string_view key, std::string_view secret);

}  // namespace tuvek
