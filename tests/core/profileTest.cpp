/*
 * Compares the profile page's sections with expected text for a filled user, an empty one and none
 * at all. cells() flattens titles, labels and values into one list, so a single comparison also
 * covers their order.
 */
#include "models/userAuth.h"
#include "page_states/profileState.h"

#include <gtest/gtest.h>

namespace tuvek::testing {
namespace {

// "label=value" per cell, left then right, section by section.
std::vector<std::string> cells(const std::vector<ProfileSection>& sections) {
    std::vector<std::string> out;
    for (const ProfileSection& s : sections) {
        out.push_back("# " + s.title.toStdString());
        // Both halves of a line are written, left first, even when a value is empty; an empty
        // phone gives "Phone Number:=".
        for (const ProfileLine& l : s.lines)
            for (const InfoPair& p : {l.left, l.right}) out.push_back(p.label.toStdString() + "=" + p.value.toStdString());
    }
    return out;
}

TEST(ProfileTest, SectionsOfTheSignedInUser) {
    UserAuth full;
    // The labels differ from the field names: officeName is shown as "Full Name:" and gstNo as
    // "PID:", while userName appears under User Access.
    full.officeName = "Head Office";
    full.userName = "agent7";
    full.phone = "080";
    full.email = "a@b.c";
    full.gstNo = "TIN-1";
    full.address.emplace();
    full.address->street1 = "Broad St";
    full.address->city = "Lagos";
    full.address->state = "LA";
    full.address->country = "NG";
    full.address->zip = "100001";
    // no houseNumber

    UserAuth bare;  // no fields, no address

    struct Case {
        const char* name;
        const UserAuth* user;
        std::vector<std::string> expected;
    };
    // Missing values leave their labels in place, so both users give the same number of cells.
    // Access Level reads Agent in both, though neither user sets anything for it here.
    const Case cases[] = {
        {"full", &full,
         {"# User Information", "Full Name:=Head Office", "Phone Number:=080", "Email:=a@b.c", "PID:=TIN-1",
          "# User Address", "Address Line 1:=", "Street:=Broad St", "City:=Lagos", "State:=LA", "Country:=NG",
          "Zip:=100001", "# User Access", "User Name:=agent7", "Access Level:=Agent"}},
        {"bare", &bare,
         {"# User Information", "Full Name:=", "Phone Number:=", "Email:=", "PID:=", "# User Address",
          "Address Line 1:=", "Street:=", "City:=", "State:=", "Country:=", "Zip:=", "# User Access", "User Name:=",
          "Access Level:=Agent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cells(profileSections(c.user)), c.expected);
    }
    // With no user the page keeps its full layout, exactly as for a user without fields.
    EXPECT_EQ(cells(profileSections(nullptr)), cells(profileSections(&bare)));
}

}  // namespace
}  // namespace tuvek::testing
