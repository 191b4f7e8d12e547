#pragma once

// The signed-in user, stored under "authorized_user" in the box "user_auth",
// with the office address it was given at sign-in.

#include "models/jsonReader.h"
#include "models/recordCodec.h"

#include <optional>
#include <string>
#include <vector>

namespace tuvek::store {
class Box;
class Store;
}

namespace tuvek {

struct Location : store::Record {
    std::string type;
    std::vector<double> coordinates;

    // {"type": text, "coordinates": [numbers]}, both required; integers read as doubles.
    static Location fromJson(const JsonObjectReader& json);
    Json toJson() const;
};

struct Address : store::Record {
    Location location;
    std::string id;
    store::ValueList contacts;  // kept as received at sign-in
    std::string country;
    std::string area;
    std::string state;
    std::string city;
    std::string street1;
    std::string street2;
    std::string zip;
    std::string houseNumber;

    // "location", "_id", "contacts" (any list) and "country" are required; the
    // other keys read as "" when missing or null.
    static Address fromJson(const JsonObjectReader& json);
    // The same keys in the same order.
    Json toJson() const;
};

struct UserAuth : store::Record {
    std::optional<std::string> id;
    std::optional<std::string> officeName;
    std::optional<Address> address;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> userName;
    std::optional<std::string> passwordHash;  // stored protected
    std::optional<std::string> token;         // stored protected
    std::optional<std::string> gstNo;
    std::optional<std::string> privateKey;    // stored protected
    std::optional<std::string> logoUrl;
    std::optional<std::int64_t> deviceIndex;
    std::optional<std::string> objectID;      // sent as "source_id" with every posted invoice
};

inline constexpr const char* kAuthorizedUserKey = "authorized_user";

// The signed-in user of an open "user_auth" box; null when none is stored.
std::shared_ptr<UserAuth> signedInUser(const store::Box& userAuthBox);
// The same of `store`'s "user_auth" box, opened when it is not open yet.
// Throws StoreError when it cannot be opened.
std::shared_ptr<UserAuth> signedInUser(store::Store& store);

class LocationAdapter final : public TableCodec<Location> {
public:
    static constexpr int kTypeId = 22;
    LocationAdapter();
};

class AddressAdapter final : public TableCodec<Address> {
public:
    static constexpr int kTypeId = 21;
    AddressAdapter();
};

// The user record is replaced, never saved in place, so it is not bound.
class UserAuthAdapter final : public TableCodec<UserAuth> {
public:
    static constexpr int kTypeId = 20;
    explicit UserAuthAdapter(ProtectorPtr protector);
};

}  // namespace tuvek
