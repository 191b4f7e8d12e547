/*
 * Builds user records and lists the fields the codec stores, each with its number, marking the
 * secret alone as protected.
 */
#include "models/user.h"

namespace tuvek {

// Inside each pair of parentheses the name means the parameter, not the member.
User::User(std::string name, std::string key, std::string secret, bool enabled)
    : name(std::move(name)), key(std::move(key)), secret(std::move(secret)), enabled(enabled) {}

UserAdapter::UserAdapter(ProtectorPtr protector)
    : TableCodec(kTypeId, "User",
                 {
                     field(0, "name", &User::name),
                     field(1, "key", &User::key),
                     field(2, "secret", &User::secret, {.isProtected = true}),
                     field(3, "enabled", &User::enabled),
                 },
                 std::move(protector)) {}

}  // namespace tuvek
