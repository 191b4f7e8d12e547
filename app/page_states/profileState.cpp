/*
 * Turns a user record into the fixed sections of the profile page, copying each value into a
 * QString so that the result does not depend on the record's lifetime.
 */
#include "page_states/profileState.h"

#include "models/userAuth.h"

namespace tuvek {

namespace {

QString text(const std::optional<std::string>& v) { return v ? QString::fromStdString(*v) : QString(); }

}  // namespace

std::vector<ProfileSection> profileSections(const UserAuth* user) {
    // Null when the user or the address is missing, so place() has a single pointer to test.
    const Address* address = user && user->address ? &*user->address : nullptr;
    auto field = [user](std::optional<std::string> UserAuth::*member) { return user ? text(user->*member) : QString(); };
    auto place = [address](std::string Address::*member) {
        return address ? QString::fromStdString(address->*member) : QString();
    };
    // Some labels differ from the member they show: "Full Name:" reads officeName and "PID:" reads
    // gstNo. The access level is a constant, present even without a user.
    return {
        {QStringLiteral("User Information"),
         {{{QStringLiteral("Full Name:"), field(&UserAuth::officeName)}, {QStringLiteral("Phone Number:"), field(&UserAuth::phone)}},
          {{QStringLiteral("Email:"), field(&UserAuth::email)}, {QStringLiteral("PID:"), field(&UserAuth::gstNo)}}}},
        {QStringLiteral("User Address"),
         {{{QStringLiteral("Address Line 1:"), place(&Address::houseNumber)}, {QStringLiteral("Street:"), place(&Address::street1)}},
          {{QStringLiteral("City:"), place(&Address::city)}, {QStringLiteral("State:"), place(&Address::state)}},
          {{QStringLiteral("Country:"), place(&Address::country)}, {QStringLiteral("Zip:"), place(&Address::zip)}}}},
        {QStringLiteral("User Access"),
         {{{QStringLiteral("User Name:"), field(&UserAuth::userName)}, {QStringLiteral("Access Level:"), QStringLiteral("Agent")}}}},
    };
}

}  // namespace tuvek
