/*
 * Turns a chosen period, or the times of one sale, into a pair of date texts and posts them to the
 * invoice service to get the agent's invoices in that span. One internal coroutine builds the
 * request, waits for the answer and checks its shape; two readers sit on top of it, one turning
 * elements into full invoices, the other collecting just their numbers. Failures travel up as
 * exceptions as far as these readers, which print them and answer nullopt. The outermost call then
 * flattens nullopt into an empty list, so a caller that must tell failure from emptiness needs one
 * of the readers instead.
 */
#include "services/invoiceList.h"

#include "models/userAuth.h"
#include "services/httpClient.h"
#include "services/environment.h"
#include "store/store.h"
#include "text/jsonText.h"

#include <QDate>
#include <QDebug>

namespace tuvek {

namespace {

// y-m-d with carry-over: month 0 is December before, day 0 the last day of the month before.
QDate rolled(int year, int month, int day) {
    // Months are counted from year 0, so carrying into another year is plain arithmetic. Month 0
    // of 2024 gives 24288 - 1 = 24287, which splits into year 2023 and month 12.
    const int months = year * 12 + (month - 1);
    // Integer division cuts toward zero, so a negative count is shifted by 11 to round down
    // instead. For -1 this gives year -1 and month 12, where plain division would give year 0 and
    // month 0.
    const int y = months >= 0 ? months / 12 : (months - 11) / 12;
    const int m = months - y * 12 + 1;
    // Starting from the 1st keeps the base date valid whatever the day is; the days then spill
    // over either end of the month. "Last Week" on 3 March 2024 asks for day -4, five days before
    // 1 March, which is 25 February.
    return QDate(y, m, 1).addDays(day - 1);
}

QString unpadded(const QDate& d) {
    return QString::number(d.year()) + u'-' + QString::number(d.month()) + u'-' + QString::number(d.day());
}

}  // namespace

std::pair<QString, QString> periodDates(const QString& period, const CivilTime& now, const CivilTime& from,
                                        const CivilTime& to) {
    const QDate today(now.year, now.month, now.day);
    // A custom range is used as given: its two ends are neither put in order nor compared with
    // today.
    if (period == QStringLiteral("Custom"))
        return {unpadded(QDate(from.year, from.month, from.day)), unpadded(QDate(to.year, to.month, to.day))};
    QDate start;
    if (period == QStringLiteral("Last Week")) start = rolled(now.year, now.month, now.day - 7);
    else if (period == QStringLiteral("Month")) start = rolled(now.year, now.month - 1, now.day);
    else start = rolled(now.year, now.month, now.day - 1);
    return {unpadded(start), unpadded(today)};
}

std::pair<QString, QString> lookUpDates(const DateTime& createdAt, const DateTime& sentAt) {
    QDate first, last;
    // Local and UTC dates can differ for the same moment. A sale created and sent at 23:30 UTC on
    // 5 March 2024, with local time two hours ahead, yields 5 and 6 March, so the period returned
    // is 2024-3-4 to 2024-3-7.
    for (const DateTime& t : {toLocal(createdAt), toUtc(createdAt), toLocal(sentAt), toUtc(sentAt)}) {
        const CivilTime c = civilTime(t);
        const QDate d(c.year, c.month, c.day);
        // Both dates start out invalid, so the first one seen sets both ends.
        if (!first.isValid() || d < first) first = d;
        if (!last.isValid() || d > last) last = d;
    }
    return {unpadded(first.addDays(-1)), unpadded(last.addDays(1))};
}

namespace {

// The list's "data" array; nullopt for another status or a reply without one.
QCoro::Task<std::optional<Json>> fetchListData(HttpClient& http, const Environment& env, store::Store& store,
                                               QString fromDate, QString toDate) {
    const auto user = signedInUser(store);
    const EnvConfig config = env.getURL();
    Json body = Json::object();
    // Nobody being signed in does not stop the request: the provider and the Authorization value
    // are then sent empty, and the outcome depends on the reply.
    body["provider"] = user && user->id ? *user->id : std::string();
    body["fromDate"] = fromDate.toStdString();
    body["toDate"] = toDate.toStdString();
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(config.baseUrl + QStringLiteral("/invoice/invoice/agent-invoice-list"));
    request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                       {"Authorization", user && user->token ? QByteArray::fromStdString(*user->token) : QByteArray()}};
    request.body = QByteArray::fromStdString(jsonText(body));
    const HttpResponse response = co_await http.send(std::move(request));
    // Another status is a quiet nullopt, while a malformed reply below throws and so leaves a
    // debug line in the caller. Both end as nullopt there.
    if (response.status != 200) co_return std::nullopt;
    Json reply = Json::parse(response.body.toStdString());
    if (!reply.is_object() || !reply.contains("data")) throw std::runtime_error("the reply has no \"data\"");
    Json data = std::move(reply["data"]);
    if (!data.is_array()) throw std::runtime_error("\"data\" is not an array");
    co_return std::move(data);
}

}  // namespace

QCoro::Task<std::optional<std::vector<InvoiceSynced>>> fetchInvoiceList(HttpClient& http, const Environment& env,
                                                                        store::Store& store, QString fromDate,
                                                                        QString toDate) {
    try {
        // The wait is inside the try block, so a NetworkError from the client is caught here along
        // with parsing errors.
        const std::optional<Json> data =
            co_await fetchListData(http, env, store, std::move(fromDate), std::move(toDate));
        if (!data) co_return std::nullopt;
        std::vector<InvoiceSynced> out;
        out.reserve(data->size());
        // An element that makes fromJson throw ends the whole read, and the invoices already
        // gathered are dropped with it.
        for (const Json& element : *data) out.push_back(InvoiceSynced::fromJson(element));
        co_return out;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("getInvoiceList: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ListedNumbers>> fetchInvoiceNumbers(HttpClient& http, const Environment& env,
                                                              store::Store& store, QString fromDate, QString toDate) {
    try {
        const std::optional<Json> data =
            co_await fetchListData(http, env, store, std::move(fromDate), std::move(toDate));
        if (!data) co_return std::nullopt;
        ListedNumbers out;
        std::size_t position = 0;
        for (const Json& element : *data) {
            // Counted before the element is examined, so positions start at 1 and unreadable
            // elements use one up too. Elements numbered "A1", missing and 7 give the numbers "7"
            // and "A1" and the unreadable position 2.
            ++position;
            const Json* number = nullptr;
            if (element.is_object())
                if (const auto it = element.find("invoice_number"); it != element.end()) number = &*it;
            if (number && number->is_string() && !number->get_ref<const std::string&>().empty())
                out.numbers.insert(number->get<std::string>());
            else if (number && (number->is_number_integer() || number->is_number_unsigned()))
                out.numbers.insert(number->dump());
            else
                out.unreadable.push_back(position);
        }
        co_return out;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("getInvoiceList: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<std::vector<InvoiceSynced>> getInvoiceList(HttpClient& http, const Environment& env, store::Store& store,
                                                       QString fromDate, QString toDate) {
    auto list = co_await fetchInvoiceList(http, env, store, std::move(fromDate), std::move(toDate));
    co_return list ? std::move(*list) : std::vector<InvoiceSynced>{};
}

}  // namespace tuvek
