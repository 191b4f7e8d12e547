/*
 * Fetches two things for the bills page: the list of bills between two dates and a single tax
 * total. The date helpers turn the current moment into slash-separated texts, which the caller
 * hands to the matching request. Both requests need a signed-in user and carry that user's token.
 * Exceptions stop inside each coroutine and become a plain result: a failed reply for the bills,
 * zero for the tax total. The caller can thus tell missing bills from a failed call, but not a
 * zero tax from one.
 */
#include "services/myInvoiceList.h"

#include "models/userAuth.h"
#include "services/httpClient.h"
#include "services/environment.h"
#include "store/store.h"
#include "text/numberText.h"
#include "text/outsideJson.h"

#include <QDebug>
#include <QUrl>

namespace tuvek {

namespace {

constexpr std::int64_t kDayMicros = 86'400'000'000;

QByteArray tokenOf(const std::shared_ptr<UserAuth>& user) {
    return user && user->token ? QByteArray::fromStdString(*user->token) : QByteArray();
}

QDate dateOf(const DateTime& t) {
    const CivilTime c = civilTime(t);
    return QDate(c.year, c.month, c.day);
}

// The slash stays readable, so 2026/3/7 goes out unchanged, while a character such as & becomes
// %26 and cannot start another query parameter.
QString queryValue(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value, "/")); }

}  // namespace

QString slashDate(const QDate& date) {
    return QString::number(date.year()) + u'/' + QString::number(date.month()) + u'/' + QString::number(date.day());
}

std::pair<QString, QString> billsDates(const QString& period, const DateTime& now) {
    // The day is added to the instant before it is turned into local time, so the date is the
    // local one at that later moment.
    const QDate tomorrow = dateOf(toLocal({now.micros + kDayMicros, false}));
    const int back = period == QStringLiteral("6 Month") ? 6 : 1;
    // The month may fall to zero or below: with tomorrow at 2026/3/8, "6 Month" passes month -3,
    // and rolledDate has to carry it into the year before.
    return {slashDate(rolledDate(tomorrow.year(), tomorrow.month() - back, tomorrow.day())), slashDate(tomorrow)};
}

std::pair<QString, QString> taxCollectionDates(const DateTime& now) {
    const QDate today = dateOf(toLocal(now));
    const QDate tomorrow = dateOf(toLocal({now.micros + kDayMicros, false}));
    // The two ends start from different days: on 2026/3/7 the period runs from 2026/2/7, counted
    // from today, to 2026/3/8.
    return {slashDate(rolledDate(today.year(), today.month() - 1, today.day())), slashDate(tomorrow)};
}

QCoro::Task<BillsReply> getMyInvoices(AnalyticsAccess access, QString fromDate, QString toDate) {
    BillsReply result;
    try {
        const auto user = signedInUser(access.store);
        // Thrown inside the try block, so without a user no request is sent and the result is the
        // failed kind.
        if (!user) throw std::runtime_error("nobody is signed in");
        const EnvConfig env = access.env.getURL();
        const QString gstNo = user->gstNo ? QString::fromStdString(*user->gstNo) : QString();
        HttpRequest request;
        // The values are already percent-encoded, so the address is parsed as encoded text. Strict
        // mode rejects an invalid address instead of trying to repair it.
        request.url = QUrl::fromEncoded((env.baseUrl + QLatin1String(kBillsPath) + QStringLiteral("?pid=") +
                                         queryValue(gstNo) + QStringLiteral("&fromDate=") + queryValue(fromDate) +
                                         QStringLiteral("&toDate=") + queryValue(toDate))
                                            .toUtf8(),
                                        QUrl::StrictMode);
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", tokenOf(user)}};
        const HttpResponse response = co_await access.http.send(std::move(request));
        // An answer with another status counts as having no bills; the failed kind is left for a
        // missing or unreadable reply.
        if (response.status != 200) {
            result.kind = BillsReply::Kind::none;
            co_return result;
        }
        const Json reply = parseOutsideJson(std::string_view(response.body.constData(), response.body.size()));
        // A missing "data" makes at throw, which leads to the failed kind rather than to an empty
        // list.
        const Json& data = reply.at("data");
        if (!data.is_array()) throw JsonFormatError("\"data\" is not a list");
        for (const Json& element : data) result.bills.push_back(MyInvoices::fromJson(element));
        result.kind = result.bills.empty() ? BillsReply::Kind::none : BillsReply::Kind::bills;
        co_return result;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("getMyInvoices: ") + QString::fromUtf8(e.what());
    }
    // A fresh reply is returned, of the failed kind and empty, so bills read before a bad element
    // do not reach the caller.
    co_return BillsReply{};
}

Json taxCollectionBody(const std::optional<std::string>& userId, const QString& fromDate, const QString& toDate) {
    Json variables = Json::object();
    // An unknown user id is sent as an explicit null, so the key is present either way.
    variables["userId"] = userId ? Json(*userId) : Json(nullptr);
    variables["fromDate"] = fromDate.toStdString();
    variables["toDate"] = toDate.toStdString();
    Json item = Json::object();
    item["key"] = "agent-total-tax";
    item["variables"] = std::move(variables);
    Json body = Json::object();
    // The service is sent a list of keyed queries, here with one item; the same key names the
    // result in the reply.
    body["items"] = Json::array({std::move(item)});
    return body;
}

QCoro::Task<double> getTaxCollection(AnalyticsAccess access, QString fromDate, QString toDate) {
    try {
        const auto user = signedInUser(access.store);
        if (!user) throw std::runtime_error("nobody is signed in");
        const EnvConfig env = access.env.getURL();
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(env.baseUrl + QLatin1String(kAnalyticsPath));
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", tokenOf(user)}};
        request.body = QByteArray::fromStdString(taxCollectionBody(user->id, fromDate, toDate).dump());
        const HttpResponse response = co_await access.http.send(std::move(request));
        if (response.status != 200) co_return 0.0;
        const Json reply = parseOutsideJson(std::string_view(response.body.constData(), response.body.size()));
        // A missing level throws and gives 0 with a debug line, while a null total gives 0
        // quietly.
        const Json& value = reply.at("data").at("agent-total-tax").at("totaltax");
        if (value.is_null()) co_return 0.0;
        if (value.is_number()) co_return value.get<double>();
        if (value.is_string()) {
            // Text that cannot be read as a decimal falls through to the exception below, and so
            // ends as 0 as well.
            if (const auto v = decimalFromText(value.get_ref<const std::string&>(), false)) co_return *v;
        }
        throw JsonFormatError("\"totaltax\" is not a number");
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("getTaxCollection: ") + QString::fromUtf8(e.what());
    }
    co_return 0.0;
}

}  // namespace tuvek
