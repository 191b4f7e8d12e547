/*
 * Authorises a client by walking the box and comparing the contents of its user records, rather
 * than by looking up a store key.
 */
#include "api_server/clientAuth.h"

#include "store/box.h"

#include <openssl/crypto.h>

namespace tuvek {

bool sameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Empty texts are settled first, since their data() may be null.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::shared_ptr<User> authorizedUser(const store::Box& users, std::string_view key, std::string_view secret) {
    if (key.empty() || secret.empty()) return nullptr;
    std::shared_ptr<User> found;
    users.forEach([&](const store::Key&, const store::Value& value) {
        auto user = value.record<User>();
        if (!user || !user->enabled || user->key.empty() || user->secret.empty()) return;
        // Both compared every time, so the time taken does not tell which one matched.
        const bool keyMatches = sameSecret(user->key, key);
        const bool secretMatches = sameSecret(user->secret, secret);
        // The walk goes on after a match; `!found` keeps the first of several matching users.
        if (keyMatches && secretMatches && !found) found = std::move(user);
    });
    return found;
}

}  // namespace tuvek
