/*
 * Converts the signed-in user's office address between JSON and records, finds the stored user,
 * and lays out the stored fields of three record types. Reading JSON works from the outside in: an
 * address takes its own keys and hands the nested object to Location. The address id has two
 * names, "_id" in JSON and "id" in the codec. Of the three codecs, the user's alone takes a
 * protector.
 */
#include "models/userAuth.h"

#include "models/boxNames.h"
#include "store/box.h"
#include "store/store.h"

namespace tuvek {

Location Location::fromJson(const JsonObjectReader& json) {
    Location l;
    l.type = json.text("type");
    const Json& list = json.array("coordinates");
    for (const auto& c : list) {
        // Checked before the conversion, so that a text or null among the numbers is reported
        // under its key with the kind expected.
        if (!c.is_number()) json.wrongType("coordinates", "a list of numbers");
        l.coordinates.push_back(c.get<double>());
    }
    return l;
}

Json Location::toJson() const {
    Json j = Json::object();
    j["type"] = type;
    j["coordinates"] = coordinates;
    return j;
}

Address Address::fromJson(const JsonObjectReader& json) {
    Address a;
    a.location = Location::fromJson(json.object("location"));
    a.id = json.text("_id");
    // The converted array has to hold a ValueList; std::get throws if the value holds another
    // kind, so a mismatch cannot pass as an empty list.
    a.contacts = std::get<store::ValueList>(storeValueFromJson(json.array("contacts")).v);
    a.country = json.text("country");
    // From here on absence is not kept: an address received without an area holds "", and toJson
    // then writes "area" as "" instead of leaving the key out.
    a.area = json.optionalText("area").value_or("");
    a.state = json.optionalText("state").value_or("");
    a.city = json.optionalText("city").value_or("");
    a.street1 = json.optionalText("street1").value_or("");
    a.street2 = json.optionalText("street2").value_or("");
    a.zip = json.optionalText("zip").value_or("");
    a.houseNumber = json.optionalText("houseNumber").value_or("");
    return a;
}

Json Address::toJson() const {
    Json j = Json::object();
    j["location"] = location.toJson();
    j["_id"] = id;
    // Wrapped in a Value to go back through the store conversion, the counterpart of the one in
    // fromJson, so the elements need no handling here.
    j["contacts"] = jsonFromStoreValue(store::Value(contacts));
    j["country"] = country;
    j["area"] = area;
    j["state"] = state;
    j["city"] = city;
    j["street1"] = street1;
    j["street2"] = street2;
    j["zip"] = zip;
    j["houseNumber"] = houseNumber;
    return j;
}

std::shared_ptr<UserAuth> signedInUser(const store::Box& userAuthBox) {
    return userAuthBox.getRecord<UserAuth>(kAuthorizedUserKey);
}

// Opens the box and leaves the lookup to the overload above, so both read the same entry.
std::shared_ptr<UserAuth> signedInUser(store::Store& store) { return signedInUser(store.openBox(boxes::kUserAuth)); }

LocationAdapter::LocationAdapter()
    : TableCodec(kTypeId, "Location",
                 {
                     field(0, "type", &Location::type),
                     field(1, "coordinates", &Location::coordinates),
                 }) {}

// Field 0 is itself a record, with its own codec in LocationAdapter.
AddressAdapter::AddressAdapter()
    : TableCodec(kTypeId, "Address",
                 {
                     field(0, "location", &Address::location),
                     field(1, "id", &Address::id),
                     field(2, "contacts", &Address::contacts),
                     field(3, "country", &Address::country),
                     field(4, "area", &Address::area),
                     field(5, "state", &Address::state),
                     field(6, "city", &Address::city),
                     field(7, "street1", &Address::street1),
                     field(8, "street2", &Address::street2),
                     field(9, "zip", &Address::zip),
                     field(10, "houseNumber", &Address::houseNumber),
                 }) {}

// The password hash, token and private key carry the protected option field by field; a new secret
// needs it on its own row too.
UserAuthAdapter::UserAuthAdapter(ProtectorPtr protector)
    : TableCodec(kTypeId, "UserAuth",
                 {
                     field(0, "id", &UserAuth::id),
                     field(1, "officeName", &UserAuth::officeName),
                     field(2, "address", &UserAuth::address),
                     field(3, "phone", &UserAuth::phone),
                     field(4, "email", &UserAuth::email),
                     field(5, "userName", &UserAuth::userName),
                     field(6, "passwordHash", &UserAuth::passwordHash, {.isProtected = true}),
                     field(7, "token", &UserAuth::token, {.isProtected = true}),
                     field(8, "gstNo", &UserAuth::gstNo),
                     field(9, "privateKey", &UserAuth::privateKey, {.isProtected = true}),
                     field(10, "logoUrl", &UserAuth::logoUrl),
                     field(11, "deviceIndex", &UserAuth::deviceIndex),
                     field(12, "objectID", &UserAuth::objectID),
                 },
                 std::move(protector), /*bound=*/false) {}

}  // namespace tuvek
