/*
 * Builds every string of a bill from the bill, the signed-in user and the build settings. billText
 * fills one BillText with the help of billDate, addressLines and billAmount, so whoever shows it
 * needs no formatting of its own.
 */
#include "documents/billText.h"

#include "models/myInvoice/myInvoices.h"
#include "models/userAuth.h"
#include "runtime/buildSettings.h"
#include "text/isoTime.h"
#include "text/screenText.h"

#include <QDate>
#include <QLocale>

namespace tuvek {

namespace {

// Dates keep the zone the back end wrote them in.
QString billDate(const DateTime& t, const char* pattern) {
    // The C locale keeps the system language out of the result: 5 March 2024 gives "03/2024" for
    // "MM/yyyy".
    const CivilTime c = civilTime(t);
    return QLocale::c().toString(QDate(c.year, c.month, c.day), QString::fromLatin1(pattern));
}

}  // namespace

// Splits at a backslash followed by an n, not at a real line break; an empty setting yields one
// empty line.
QStringList addressLines(const QString& setting) { return setting.split(QStringLiteral("\\n")); }

// Plain digits without grouping: 1500 becomes "₦ 1500".
QString billAmount(const std::optional<std::int64_t>& amount) {
    return QStringLiteral("₦ ") + (amount ? QString::number(*amount) : QStringLiteral("null"));
}

BillText billText(const MyInvoices& bill, const UserAuth* user, const BuildSettings& settings) {
    BillText t;
    if (user) {
        t.logoUrl = orEmpty(user->logoUrl);
        t.officeName = orEmpty(user->officeName);
    }
    t.authorityAddress = addressLines(QString::fromStdString(settings.authorityAddress));
    t.billedParty = orEmpty(bill.user);
    // The label stays even without a user; only the number after it is then empty.
    t.pid = QStringLiteral("PID #: ") + (user ? orEmpty(user->gstNo) : QString());
    t.issuerAddress = addressLines(QString::fromStdString(settings.issuerAddress));
    // paintBill draws these rows in this order.
    t.details = {
        {QStringLiteral("Invoice No"), orEmpty(bill.billNumber)},
        {QStringLiteral("Invoice Month"), billDate(bill.createdAt, "MM/yyyy")},
        {QStringLiteral("Collection Period"),
         billDate(bill.startDate, "dd/MM/yyyy") + QStringLiteral(" to ") + billDate(bill.endDate, "dd/MM/yyyy")},
        {QStringLiteral("Due Date"), billDate(bill.dueDate, "dd/MM/yyyy")},
    };
    t.previousOutstanding = {QStringLiteral("Previous outstanding due"), billAmount(bill.previousOutstanding)};
    t.currentTotal = {QStringLiteral("Current Total"), billAmount(bill.totalAmount)};
    t.totalDue = {QStringLiteral("Total Due"), billAmount(bill.totalDue)};
    return t;
}

}  // namespace tuvek
