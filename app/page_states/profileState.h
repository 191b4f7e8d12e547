#pragma once

// What the profile page shows of the signed-in user: three titled sections of
// labelled values, two to a line.

#include <QString>

#include <vector>

namespace tuvek {

struct UserAuth;

struct InfoPair {
    QString label;
    QString value;
};

struct ProfileLine {
    InfoPair left;
    InfoPair right;
};

struct ProfileSection {
    QString title;
    std::vector<ProfileLine> lines;
};

// The sections for `user`; an absent user, address or field shows "".
std::vector<ProfileSection> profileSections(const UserAuth* user);

}  // namespace tuvek
