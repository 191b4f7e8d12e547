#pragma once

// The bills page's calls: the taxpayer's bills over a period and the tax
// collected over the last month, with the dates they ask for.

#include "models/myInvoice/myInvoices.h"
#include "services/dashboardAnalysis.h"
#include "text/isoTime.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <utility>
#include <vector>

namespace tuvek {

inline constexpr const char* kBillsPath = "/subscription-payments/agent-invoice/list";

// "2026/3/7": year, month and day without leading zeros.
QString slashDate(const QDate& date);

// From and to of the bills request at the local time `now`: to is tomorrow
// (now + 86400 s); from is tomorrow's month less 6 ("6 Month") or 1, same day,
// rolled over (tomorrow 2026/3/31 gives 2026/3/3).
std::pair<QString, QString> billsDates(const QString& period, const DateTime& now);
// From and to of the tax-collection request: today a month back (rolled
// over), and tomorrow.
std::pair<QString, QString> taxCollectionDates(const DateTime& now);

struct BillsReply {
    enum class Kind {
        bills,   // 200 with bills
        none,    // 200 with an empty list, or another status: "No Invoices found!"
        failed,  // no answer, or a reply that could not be read
    };
    Kind kind = Kind::failed;
    std::vector<MyInvoices> bills;
};

// GET the bills of the signed-in taxpayer between the two dates, with the
// token alone. Never throws.
QCoro::Task<BillsReply> getMyInvoices(AnalyticsAccess access, QString fromDate, QString toDate);

// The request body of the tax total.
Json taxCollectionBody(const std::optional<std::string>& userId, const QString& fromDate, const QString& toDate);

// POSTs the tax total request (token alone); data."agent-total-tax".totaltax
// read from its text form, 0 when absent or null. Any failure gives 0. Never throws.
QCoro::Task<double> getTaxCollection(AnalyticsAccess access, QString fromDate, QString toDate);

}  // namespace tuvek
