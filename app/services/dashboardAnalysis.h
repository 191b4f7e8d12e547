#pragma once

// The dashboard's analytics calls to the authority's back end: the agent's
// totals and the sales series of a period, both through one filter endpoint.

#include "models/jsonReader.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace tuvek {

class Environment;
class HttpClient;
namespace store {
class Store;
}

// What the analytics calls read: the client, the environment and the store
// holding the signed-in user. All three outlive every call.
struct AnalyticsAccess {
    HttpClient& http;
    const Environment& env;
    store::Store& store;
};

inline constexpr const char* kAnalyticsPath = "/dashboard/bulk-analytic-report/filter";

// The three sales series in reply order: index 0 "TUVEK-sales-analytics",
// 1 "…-daily", 2 "…-yearly", each as the back end sent it (null when absent).
// Empty when the fetch failed.
using SalesSeries = std::vector<Json>;

// The value rounded to two decimals, halves away from zero; nullopt when the
// value (or a hundred times it) is not finite.
std::optional<double> roundDouble(double value);

// [total tax, total amount, invoice count] as the cards show them, read from
// the "data" object of an analytics reply; nullopt when the reply lacks a group or holds a value of
// the wrong kind.
std::optional<QStringList> totalsFromReply(const Json& reply);

// The request bodies of the two calls.
Json totalsBody(const std::optional<std::string>& userId);
Json salesBody(const std::optional<std::string>& userId, const QString& fromDate, const QString& toDate);

// POSTs the totals request; [total tax, total amount, invoice count], or an
// empty list on any failure. Never throws.
QCoro::Task<QStringList> getDashboardAnalysis(AnalyticsAccess access);

// POSTs the sales request for the two dates ("yyyy-MM-dd"); the three series,
// or an empty list on any failure. Never throws.
QCoro::Task<SalesSeries> getDailySale(AnalyticsAccess access, QString fromDate, QString toDate);

// A calendar date whose month and day may be out of range, rolled over:
// month 0 is December of the year before, day 0 the last day of the month
// before, day 31 of a 28-day month the 3rd of the next.
QDate rolledDate(int year, int month, int day);

// "2025-06-05": the year as a plain number, month and day with two digits.
QString analyticsDateText(const QDate& date);

}  // namespace tuvek
