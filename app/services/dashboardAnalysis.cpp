/*
 * Builds the two analytics requests, sends them through one shared POST and turns the replies into
 * what the dashboard shows. Both fetches take the same path: read the signed-in user's id from the
 * store, build a body of three keyed items, hand it to postAnalytics, then pick the same three
 * keys out of the reply's data object. A bad reply comes back as an empty optional and other
 * failures as exceptions; both fetches fold the two into an empty list. The date helpers share no
 * state with them.
 */
#include "services/dashboardAnalysis.h"

#include "models/userAuth.h"
#include "services/authorityClient.h"
#include "services/httpClient.h"
#include "services/environment.h"
#include "store/store.h"
#include "text/numberText.h"

#include <QDebug>

#include <cmath>

namespace tuvek {

namespace {

// A missing id is sent as an explicit null, so the member is present in the request either way.
Json userIdJson(const std::optional<std::string>& userId) { return userId ? Json(*userId) : Json(nullptr); }

Json item(const char* key, Json variables) {
    Json o = Json::object();
    o["key"] = key;
    o["variables"] = std::move(variables);
    return o;
}

// A money total of one group: absent or null is "0"; otherwise a text holding
// a number, rounded and written in shortest form. nullopt for anything else.
std::optional<QString> moneyText(const Json& group, const char* member) {
    const auto it = group.find(member);
    if (it == group.end() || it->is_null()) return QStringLiteral("0");
    if (!it->is_string()) return std::nullopt;
    const std::optional<double> value = decimalFromText(it->get_ref<const std::string&>(), false);
    if (!value) return std::nullopt;
    // Rounding also rejects a number too large to scale by 100, which then fails like unreadable
    // text.
    const std::optional<double> rounded = roundDouble(*value);
    if (!rounded) return std::nullopt;
    return QString::fromStdString(doubleText(*rounded));
}

// Has no failure value, unlike moneyText: a text is passed on as it stands, and a whole number is
// dumped as its digits.
QString countText(const Json& group) {
    const auto it = group.find("count");
    if (it == group.end() || it->is_null()) return QStringLiteral("0");
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_float()) return QString::fromStdString(doubleText(it->get<double>()));
    return QString::fromStdString(it->dump());
}

// The pointer reaches into data, so it holds only while data is alive and unchanged.
const Json* groupOf(const Json& data, const char* key) {
    const auto it = data.find(key);
    return it != data.end() && it->is_object() ? &*it : nullptr;
}

// POSTs an analytics body with the signed-in user's bearer token; the decoded
// reply's "data" object, or nullopt for any failure.
QCoro::Task<std::optional<Json>> postAnalytics(AnalyticsAccess access, Json body) {
    // Throws while no environment is chosen; the exception travels through the awaited task to the
    // catch blocks of the two fetches.
    const EnvConfig env = access.env.getURL();
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(env.baseUrl + QLatin1String(kAnalyticsPath));
    const std::shared_ptr<UserAuth> user = signedInUser(access.store);
    const QString token = user && user->token ? QString::fromStdString(*user->token) : QString();
    request.headers = AuthorityClient::bearerHeaders(token);
    request.body = QByteArray::fromStdString(body.dump());
    const HttpResponse response = co_await access.http.send(std::move(request));
    if (response.status != 200) co_return std::nullopt;
    // The false argument turns parse exceptions off, so malformed text comes back as a discarded
    // value that must be tested before use.
    const Json reply = Json::parse(response.body.toStdString(), nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) co_return std::nullopt;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object()) co_return std::nullopt;
    co_return *data;
}

std::optional<std::string> signedInUserId(store::Store& store) {
    const std::shared_ptr<UserAuth> user = signedInUser(store);
    return user ? user->id : std::nullopt;
}

}  // namespace

std::optional<double> roundDouble(double value) {
    // 0.125 scales to 12.5, rounds to 13 and gives 0.13; -0.125 gives -0.13. The scaled value is
    // tested because a finite input can overflow in the multiplication.
    const double scaled = value * 100;
    if (!std::isfinite(scaled)) return std::nullopt;
    return std::round(scaled) / 100;  // std::round: halves away from zero
}

std::optional<QStringList> totalsFromReply(const Json& data) {
    const Json* tax = groupOf(data, "TUVEK-total-tax");
    const Json* amount = groupOf(data, "TUVEK-total-amount");
    const Json* count = groupOf(data, "TUVEK-total-invoice");
    // One missing group rejects the whole reply, while a missing total inside a group only reads
    // as "0".
    if (!tax || !amount || !count) return std::nullopt;
    const std::optional<QString> taxText = moneyText(*tax, "totaltax");
    const std::optional<QString> amountText = moneyText(*amount, "totalsaleamount");
    if (!taxText || !amountText) return std::nullopt;
    return QStringList{*taxText, *amountText, countText(*count)};
}

Json totalsBody(const std::optional<std::string>& userId) {
    Json items = Json::array();
    for (const char* key : {"TUVEK-total-tax", "TUVEK-total-amount", "TUVEK-total-invoice"}) {
        Json variables = Json::object();
        variables["userId"] = userIdJson(userId);
        items.push_back(item(key, std::move(variables)));
    }
    Json body = Json::object();
    body["items"] = std::move(items);
    return body;
}

Json salesBody(const std::optional<std::string>& userId, const QString& fromDate, const QString& toDate) {
    Json items = Json::array();
    for (const char* key : {"TUVEK-sales-analytics", "TUVEK-sales-analytics-daily", "TUVEK-sales-analytics-yearly"}) {
        Json variables = Json::object();
        variables["provider"] = userIdJson(userId);
        variables["fromDate"] = fromDate.toStdString();
        variables["toDate"] = toDate.toStdString();
        items.push_back(item(key, std::move(variables)));
    }
    Json body = Json::object();
    body["items"] = std::move(items);
    return body;
}

QCoro::Task<QStringList> getDashboardAnalysis(AnalyticsAccess access) {
    try {
        auto data = co_await postAnalytics(access, totalsBody(signedInUserId(access.store)));
        if (!data) co_return QStringList{};
        std::optional<QStringList> totals = totalsFromReply(*data);
        co_return totals ? *totals : QStringList{};
    } catch (const std::exception& e) {
        qDebug() << "getDashboardAnalysis:" << e.what();
    } catch (...) {
        qDebug() << "getDashboardAnalysis: unknown failure";
    }
    co_return QStringList{};
}

QCoro::Task<SalesSeries> getDailySale(AnalyticsAccess access, QString fromDate, QString toDate) {
    try {
        auto data = co_await postAnalytics(access, salesBody(signedInUserId(access.store), fromDate, toDate));
        if (!data) co_return SalesSeries{};
        SalesSeries series;
        for (const char* key : {"TUVEK-sales-analytics", "TUVEK-sales-analytics-daily", "TUVEK-sales-analytics-yearly"}) {
            const auto it = data->find(key);
            // An absent key still takes its place as null: a series is found by its index, and
            // skipping one would shift those after it.
            series.push_back(it == data->end() ? Json(nullptr) : *it);
        }
        co_return series;
    } catch (const std::exception& e) {
        qDebug() << "getDailySale:" << e.what();
    } catch (...) {
        qDebug() << "getDailySale: unknown failure";
    }
    co_return SalesSeries{};
}

QDate rolledDate(int year, int month, int day) {
    // Months are counted from year 0, so an out-of-range month is plain arithmetic: year 2025,
    // month 0 gives 24299, which is year 2024 with 11 left over, hence month 12.
    const long long months = static_cast<long long>(year) * 12 + (month - 1);
    // Integer division truncates toward zero, so negative counts are rounded down by hand: -1
    // gives year -1, month 12, where plain division would give month 0.
    const long long y = months >= 0 ? months / 12 : -((-months + 11) / 12);
    const int m = static_cast<int>(months - y * 12) + 1;
    // Counting from the 1st accepts a day the month does not have: day 31 of February 2025 adds 30
    // days and lands on 3 March.
    return QDate(static_cast<int>(y), m, 1).addDays(day - 1);
}

QString analyticsDateText(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

}  // namespace tuvek
