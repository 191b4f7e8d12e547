#pragma once

// The texts of a taxpayer's bill, as the bill details page and the bill
// document show them: one model, so screen and paper cannot drift apart.

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace tuvek {

struct BuildSettings;
struct MyInvoices;
struct UserAuth;

struct BillText {
    QString logoUrl;              // "" when the user has none
    QString officeName;           // the signed-in office
    QStringList authorityAddress;  // four lines (a setting of the build)
    QString billedParty;          // the bill's user ("" when absent)
    QString pid;                  // "PID #: " + tax number
    QStringList issuerAddress;    // two address lines and a phone line (a setting)
    std::vector<std::pair<QString, QString>> details;  // the shaded box's four rows
    std::pair<QString, QString> previousOutstanding;
    std::pair<QString, QString> currentTotal;
    std::pair<QString, QString> totalDue;
};

inline constexpr const char* kBillTitle = "Tax Collection INVOICE";

// Lines of an address block setting, split at the two characters "\n".
QStringList addressLines(const QString& setting);

// `user` may be null (the user texts are then empty).
BillText billText(const MyInvoices& bill, const UserAuth* user, const BuildSettings& settings);

// "₦ " and the whole amount; "null" when absent.
QString billAmount(const std::optional<std::int64_t>& amount);

}  // namespace tuvek
