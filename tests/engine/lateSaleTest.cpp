// A sale that reaches its source after a run has read past the time it
// carries: sale A is queued by a run, then sale B appears, carrying a time a
// few minutes before that run began, and the schedule runs on. Each fake
// source lists a sale for every request whose filter covers the sale's time
// by the field the connector filters on (each connector's shift of time taken
// as a correct zone conversion), so B is read only by a window that looks back.

#include "bridgeFixtures.h"
#include "sourceFixtures.h"
#include "support/connectors/acceptingAuthority.h"
#include "support/connectors/connectorTestBed.h"
#include "text/isoTime.h"

#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tuvek::testing {
namespace {

using Type = ThirdPartyIntegrationType;
using Numbers = std::vector<std::string>;

constexpr std::int64_t kMinute = 60'000'000;
constexpr std::int64_t kHour = 60 * kMinute;

struct Sale {
    std::string number;
    store::DateTime time;  // the time it carries, local
};

// A time as a source writes it: local without a zone, else as its zone says.
store::DateTime timeOf(const QString& text) {
    const auto t = parseIsoDateTime(text.toStdString());
    if (!t) ADD_FAILURE() << "no time: " << text.toStdString();
    return t.value_or(store::DateTime{});
}
// A time meant as UTC, with or without its "Z".
store::DateTime utcTimeOf(const QString& text) { return timeOf(text.endsWith(u'Z') ? text : text + u'Z'); }
std::string localDay(const store::DateTime& t) { return isoText(toLocal(t)).substr(0, 10); }
store::DateTime shifted(const store::DateTime& t, std::int64_t micros) { return {t.micros + micros, t.isUtc}; }
bool within(const store::DateTime& t, const store::DateTime& from, const store::DateTime& to) {
    return from.micros <= t.micros && t.micros <= to.micros;
}
QString queryItem(const RecordedRequest& request, const char* name) {
    return QUrlQuery(QUrl(QString::fromLatin1(request.target)))
        .queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}
// The text between `open` and the next `close` in `text`.
QString between(const QString& text, const char* open, const char* close) {
    const QString start = QString::fromLatin1(open);
    const qsizetype at = text.indexOf(start);
    if (at < 0) return {};
    const qsizetype from = at + start.size();
    return text.mid(from, text.indexOf(QString::fromLatin1(close), from) - from);
}

struct LateRow {
    const char* name;
    Type system;
    std::function<void(ThirdPartyConfig&)> complete;
    const char* method;  // the list request
    const char* path;
    // Whether the list request covers a sale carrying `t`.
    std::function<bool(const RecordedRequest&, const store::DateTime& t)> covers;
    // The list reply holding these sales.
    std::function<ScriptedReply(const std::vector<Sale>&)> reply;
    // The other requests of a run (a token, a look-up, a verification).
    std::function<void(FakeHttpServer&)> serveOthers;
    std::function<void(const FakeHttpServer&, store::Store&)> arrange;
    // The time sale A carries: one the first runs ask for.
    const char* aTime = "2024-05-20T10:10:00";
};

[[maybe_unused]] void PrintTo(const LateRow& row, std::ostream* out) { *out << row.name; }

ScriptedReply ok(const Json& json) { return ScriptedReply::json(200, text(json)); }

std::int64_t numberOf(const Sale& sale) { return std::stoll(sale.number); }

ScriptedReply eposReply(const std::vector<Sale>& sales) {
    Json list = Json::array();
    for (const Sale& s : sales) list.push_back(eposTransaction(numberOf(s)));
    return ok(list);
}

ScriptedReply semperReply(const std::vector<Sale>& sales) {
    std::string invoices;
    for (const Sale& s : sales)
        invoices +=
            std::string(invoices.empty() ? "" : ",") + R"({"InvoiceNumber":)" + s.number +
            R"(,"CreatedAt":"2024-05-20T09:30:00","AmountTaxIncluded":112.5,"Items":[{"Quantity":1,"UnitPrice":112.5}]})";
    return ScriptedReply::json(200,
                               QByteArray::fromStdString(R"({"VerificationCode":"C1","Invoices":[)" + invoices + "]}"));
}

ScriptedReply getFoodReply(const std::vector<Sale>& sales) {
    std::vector<Json> orders;
    for (const Sale& s : sales) orders.push_back(mealOrder(s.number));
    return ok(getFoodPage(orders, static_cast<std::int64_t>(orders.size())));
}

ScriptedReply loyverseList(const std::vector<Sale>& sales) {
    std::vector<Json> receipts;
    for (const Sale& s : sales) receipts.push_back(loyverseReceipt(s.number));
    return ok(loyverseReply(receipts));
}

ScriptedReply foodicsReply(const std::vector<Sale>& sales) {
    std::vector<Json> orders;
    for (const Sale& s : sales) {
        Json order = foodicsOrder(numberOf(s));
        order["business_date"] = localDay(s.time);
        orders.push_back(order);
    }
    return ok(foodicsPage(orders));
}

ScriptedReply oracleList(const std::vector<Sale>& sales) {
    std::vector<Json> invoices;
    for (const Sale& s : sales) invoices.push_back(oracleInvoice(numberOf(s)));
    return ok(oracleReply(invoices));
}

ScriptedReply quickBookReply(const std::vector<Sale>& sales) {
    std::string invoices;
    for (const Sale& s : sales)
        invoices += std::string(invoices.empty() ? "" : ",") + R"({"DocNumber":")" + s.number +
                    R"(","CustomField":[],"LinkedTxn":[],"TotalAmt":112.5,"TxnTaxDetail":{},
                       "MetaData":{"CreateTime":"2024-05-20T09:30:00"},
                       "Line":[{"Id":"1","LinkedTxn":[],
                                "SalesItemLineDetail":{"UnitPrice":112.5,"Qty":1,"TaxCodeRef":{"value":"NON"}}}]})";
    return ok(Json::parse(R"({"QueryResponse":{"Invoice":[)" + invoices + "]}}"));
}

ScriptedReply sageReply(const std::vector<Sale>& sales) {
    std::string orders;
    for (const Sale& s : sales)
        orders += std::string(orders.empty() ? "" : ",") + R"({"DocumentNumber":")" + s.number +
                  R"(","DeliveryDate":"2024-05-20T00:00:00","Modified":"2024-05-20T09:30:00",
                    "Created":"2024-05-20T09:30:00","Date":"2024-05-20T00:00:00","Total":112.5,"Tax":12.5,
                    "Lines":[{"TaxTypeId":1,"Description":"d","Quantity":1,"UnitCost":112.5,"Tax":12.5}]})";
    return ok(Json::parse(R"({"Results":[)" + orders + "]}"));
}

ScriptedReply tallyReply(const std::vector<Sale>& sales) {
    std::string messages;
    for (const Sale& s : sales) {
        std::string day = localDay(s.time);
        day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
        messages += "<TALLYMESSAGE><VOUCHER><DATE>" + day + "</DATE><VOUCHERNUMBER>" + s.number +
                    "</VOUCHERNUMBER><LEDGERENTRIES.LIST><AMOUNT>-112.50</AMOUNT></LEDGERENTRIES.LIST></VOUCHER>"
                    "</TALLYMESSAGE>";
    }
    ScriptedReply reply;
    reply.status = 200;
    reply.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
    reply.body = QByteArray::fromStdString("<ENVELOPE><BODY><DATA>" + messages + "</DATA></BODY></ENVELOPE>");
    return reply;
}

// The database sources: the header query's two arguments are the window; a
// line query answers one line.
bool bridgeWindowCovers(const RecordedRequest& request, const store::DateTime& t, bool utc) {
    const Json args = bodyOf(request).value("args", Json::array());
    if (args.size() != 2) return false;
    const auto read = [utc](const Json& v) {
        const QString text = QString::fromStdString(v.get<std::string>());
        return utc ? utcTimeOf(text) : timeOf(text);
    };
    return within(t, read(args[0]), read(args[1]));
}

ScriptedReply odooRows(const std::vector<Sale>& sales) {
    std::vector<Json> orders;
    for (const Sale& s : sales)
        orders.push_back({{"amount_total", "112.50"},
                          {"create_date", "2024-05-20T09:30:00Z"},
                          {"id", s.number},
                          {"pos_reference", s.number}});
    return bridgeRows(orders);
}

ScriptedReply supawareRows(const std::vector<Sale>& sales) {
    std::vector<Json> receipts;
    for (const Sale& s : sales) receipts.push_back({{"Post_Date", "2024-05-20T09:30:00Z"}, {"RefNo", s.number}});
    return bridgeRows(receipts);
}

void serveBridgeConnect(FakeHttpServer& server) {
    server.handle("POST", "/api/v1/connect", [](const RecordedRequest&) {
        return ScriptedReply::json(200, R"({"connected":true,"message":"success"})");
    });
}

LateRow tallyRow(const char* name, Type system) {
    return {.name = name,
            .system = system,
            .complete =
                [](ThirdPartyConfig& f) {
                    f.integrationBaseUrl = *f.integrationBaseUrl + "/tally";
                    f.defaultIntegrationRevenueCode = "R1";
                },
            .method = "POST",
            .path = "/tally",
            // Vouchers are dated by day: the range is read by date.
            .covers =
                [](const RecordedRequest& r, const store::DateTime& t) {
                    const QString body = QString::fromUtf8(r.body);
                    const std::string day = localDay(t);
                    return localDay(timeOf(between(body, "<SVFROMDATE Type='DATE'>", "<"))) <= day &&
                           day <= localDay(timeOf(between(body, "<SVTODATE Type='DATE'>", "<")));
                },
            .reply = &tallyReply};
}

const LateRow kRows[] = {
    {.name = "eposV4",
     .system = Type::eposV4,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationApiVersion = "/v4";
             f.integrationApiToken = "dXNlcjpwYXNz";
         },
     .method = "GET",
     .path = "/v4/Transaction/GetByDate/*",
     .covers =
         [](const RecordedRequest& r, const store::DateTime& t) {
             const QStringList parts = QString::fromLatin1(r.path()).split(u'/');
             return within(t, timeOf(parts.at(parts.size() - 2)), timeOf(parts.last()));
         },
     .reply = &eposReply},
    {.name = "semperPOS",
     .system = Type::semperPOS,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationKey = "api-key";
             f.integrationApiToken = "api-token";
             f.integrationApiVersion = "V1";
         },
     .method = "GET",
     .path = "/QOVA/GetInvoices",
     .covers = [](const RecordedRequest& r,
                  const store::DateTime& t) { return timeOf(queryItem(r, "pDateTime")).micros <= t.micros; },
     .reply = &semperReply,
     .serveOthers =
         [](FakeHttpServer& server) {
             server.handle("GET", "/QOVA/InvoicesReceivedVerified",
                           [](const RecordedRequest&) { return ScriptedReply::json(200, "true"); });
         }},
    {.name = "getfoodcourt",
     .system = Type::getfoodcourt,
     .complete = &withTokenAndRevenueCode,
     .method = "GET",
     .path = "/v1/orders-v2/history",
     // The connector asks an hour back in UTC: the source's times are so.
     .covers =
         [](const RecordedRequest& r, const store::DateTime& t) {
             return within(shifted(t, -kHour), timeOf(queryItem(r, "start_time")), timeOf(queryItem(r, "end_time")));
         },
     .reply = &getFoodReply},
    {.name = "loyverse",
     .system = Type::loyverse,
     .complete = [](ThirdPartyConfig& f) { f.integrationApiToken = "api-token"; },
     .method = "GET",
     .path = "/v1.0/receipts",
     .covers =
         [](const RecordedRequest& r, const store::DateTime& t) {
             return within(t, timeOf(queryItem(r, "created_at_min")), timeOf(queryItem(r, "created_at_max")));
         },
     .reply = &loyverseList},
    {.name = "quickBookOnline",
     .system = Type::quickBookOnline,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationKey = "qb-client";
             f.integrationSecret = "qb-secret";
             f.integrationCompanyId = "company-1";
             f.defaultIntegrationRevenueCode = "R1";
         },
     .method = "POST",
     .path = "/v3/company/company-1/query",
     // CreateTime as the connector writes it: 12 h 30 earlier.
     .covers =
         [](const RecordedRequest& r, const store::DateTime& t) {
             const QString query = QString::fromUtf8(r.body);
             return within(shifted(t, -45'000LL * 1'000'000), timeOf(between(query, "CreateTime >= '", "'")),
                           timeOf(between(query, "CreateTime <= '", "'")));
         },
     .reply = &quickBookReply,
     .arrange = [](const FakeHttpServer& server, store::Store& store) { storeQuickBookCredentials(server, store); }},
    {.name = "sageAccounting",
     .system = Type::sageAccounting,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationKey = "user";
             f.integrationSecret = "password";
             f.integrationApiVersion = "api-key";
             f.defaultIntegrationRevenueCode = "R1";
         },
     .method = "GET",
     .path = "/SalesOrder/Get",
     // "Created ge" a UTC time the connector writes 2 h 01 later.
     .covers =
         [](const RecordedRequest& r, const store::DateTime& t) {
             const QString filter = queryItem(r, "$filter");
             return utcTimeOf(between(filter, "DateTime'", "'")).micros <= t.micros + 7260LL * 1'000'000;
         },
     .reply = &sageReply,
     .serveOthers =
         [](FakeHttpServer& server) {
             server.handle("GET", "/Company/Get", [](const RecordedRequest&) {
                 return ScriptedReply::json(200, R"({"Results":[{"ID":1}]})");
             });
         }},
    {.name = "odoov13",
     .system = Type::odoov13,
     .complete = &withDatabase,
     .method = "POST",
     .path = "/api/v1/execute",
     .covers = [](const RecordedRequest& r, const store::DateTime& t) { return bridgeWindowCovers(r, t, true); },
     .reply = &odooRows,
     .serveOthers = &serveBridgeConnect},
    {.name = "supaware",
     .system = Type::supaware,
     .complete =
         [](ThirdPartyConfig& f) {
             withDatabase(f);
             f.integrationCompanyId = "dbo.Sales";
         },
     .method = "POST",
     .path = "/api/v1/execute",
     .covers = [](const RecordedRequest& r, const store::DateTime& t) { return bridgeWindowCovers(r, t, false); },
     .reply = &supawareRows,
     .serveOthers = &serveBridgeConnect},
    // Asks by business date: the day before the window's start.
    {.name = "foodics",
     .system = Type::foodics,
     .complete = &withTokenAndRevenueCode,
     .method = "GET",
     .path = "/v5/orders",
     .covers =
         [](const RecordedRequest& r, const store::DateTime& t) {
             return r.target.contains(QByteArray::fromStdString("filter%5Bbusiness_date%5D=" + localDay(t) + "&"));
         },
     .reply = &foodicsReply,
     .aTime = "2024-05-19T10:10:00"},
    // Asks for the fixed range of its settings, which holds every sale here.
    {.name = "oraclePMS",
     .system = Type::oraclePMS,
     .complete = &withOracleAccount,
     .method = "GET",
     .path = "/ars/v1/arTransactions",
     .covers = [](const RecordedRequest&, const store::DateTime&) { return true; },
     .reply = &oracleList,
     .serveOthers =
         [](FakeHttpServer& server) {
             server.handle("POST", "/oauth/v1/tokens", [](const RecordedRequest&) { return ok(oracleToken()); });
         }},
    tallyRow("tallyPrime", Type::tallyPrime),
    tallyRow("tallyERP9", Type::tallyERP9),
};

class LateSale : public ConnectorTestBed {
protected:
    void serve(const LateRow& row) {
        if (row.arrange) row.arrange(server, *store);
        if (row.serveOthers) row.serveOthers(server);
        const auto list = [this, &row](const RecordedRequest& request) {
            std::vector<Sale> listed;
            for (const Sale& sale : sales)
                if (row.covers(request, sale.time)) listed.push_back(sale);
            return row.reply(listed);
        };
        if (row.system == Type::odoov13 || row.system == Type::supaware) {
            // The line queries name their receipt; the header query the window.
            const Json line =
                row.system == Type::odoov13
                    ? Json{{"discount", "0"},
                           {"full_product_name", "Tea"},
                           {"id", "1"},
                           {"price_unit", "112.5"},
                           {"qty", "1"}}
                    : Json{{"SerialNo", 1}, {"discount", "0"}, {"prcode", "TEA"}, {"qty", "1"}, {"unitprice", "112.5"}};
            server.handle(row.method, row.path, [list, line](const RecordedRequest& request) {
                if (bodyOf(request).value("args", Json::array()).size() == 2) return list(request);
                return bridgeRows({line});
            });
        } else {
            server.handle(row.method, row.path, list);
        }
    }
    void start(const LateRow& row) {
        ThirdPartyConfig f = form(row.system);
        row.complete(f);
        configure(f);
        ASSERT_TRUE(startFromStore());
        waitForRuns();
    }
    // Ticks five minutes apart until `number` is queued, for at most `hours`;
    // the start of the run that queued it.
    std::optional<store::DateTime> tickUntilQueued(const std::string& number, int hours) {
        if (queue->isQueued(number)) return clock.now();
        for (int i = 0; i < hours * 12; ++i) {
            clock.t = shifted(clock.t, 5 * kMinute);
            tick();
            if (queue->isQueued(number)) return clock.now();
        }
        return std::nullopt;
    }

    std::vector<Sale> sales;
};

class LateSaleTable : public LateSale, public ::testing::WithParamInterface<std::tuple<LateRow, int>> {};

TEST_P(LateSaleTable, IsQueuedWithinTheDay) {
    const auto& [row, lateMinutes] = GetParam();
    serve(row);
    sales.push_back({"101", localTime(row.aTime)});
    start(row);
    const std::optional<store::DateTime> queuedA = tickUntilQueued("101", 2);
    ASSERT_TRUE(queuedA) << "sale A is never queued";
    // B carries a time before the run that queued A began, and appears now.
    sales.push_back({"102", shifted(*queuedA, -lateMinutes * kMinute)});
    const std::optional<store::DateTime> queuedB = tickUntilQueued("102", 24);
    ASSERT_TRUE(queuedB) << "sale B, " << lateMinutes << " minutes late, is lost";
    EXPECT_TRUE(periodic->isActive());
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"101", "102"}));
}

// The database sources ask one line query per receipt: the look-back reads the
// queued ones again, and their lines are not asked for twice.
class LateSaleLines : public LateSale, public ::testing::WithParamInterface<LateRow> {};

TEST_P(LateSaleLines, QueuedReceiptsReadAgainAskNoLines) {
    const LateRow& row = GetParam();
    serve(row);
    sales.push_back({"101", localTime(row.aTime)});
    start(row);
    ASSERT_TRUE(tickUntilQueued("101", 1));
    const auto lineQueries = [this] {
        int n = 0;
        for (const RecordedRequest& r : server.requestsTo("/api/v1/execute"))
            n += bodyOf(r).value("args", Json::array()).size() == 1;
        return n;
    };
    EXPECT_EQ(lineQueries(), 1);
    const store::DateTime firstSuccess = *storedConfig()->lastSuccessfulFetch;
    sales.push_back({"102", shifted(clock.now(), -3 * kMinute)});
    clock.t = shifted(clock.t, 5 * kMinute);
    tick();
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"101", "102"}));
    EXPECT_EQ(lineQueries(), 2) << "only the new receipt's lines";
    // A run that reads only queued receipts still has read its window.
    clock.t = shifted(clock.t, 5 * kMinute);
    tick();
    EXPECT_EQ(lineQueries(), 2);
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
    EXPECT_NE(firstSuccess, clock.now());
}

std::vector<LateRow> databaseRows() {
    std::vector<LateRow> rows;
    for (const LateRow& row : kRows)
        if (row.system == Type::odoov13 || row.system == Type::supaware) rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Bridge, LateSaleLines, ::testing::ValuesIn(databaseRows()),
                         [](const ::testing::TestParamInfo<LateRow>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Sources, LateSaleTable,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(3, 30)),
                         [](const ::testing::TestParamInfo<std::tuple<LateRow, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "MinutesLate";
                         });

// Sales every ten minutes over two days, read by a run every five minutes and
// each accepted by the authority; "Delete invoices" empties the queue from the
// log page at noon of the second day, and the runs go on until noon of the
// third. Each source reads its sales again its own way: a look-back (ePOS,
// Loyverse), the previous business date (Foodics), the range of the day
// (Tally); none of the accepted ones is queued again, every later one is.
// Xero and Zoho Books, which read a day until it has closed: dayEdgesTest.
class AcceptedSaleTable : public LateSale, public ::testing::WithParamInterface<LateRow> {};

TEST_P(AcceptedSaleTable, IsNotQueuedAgainOnceTheQueueIsEmptied) {
    const LateRow& row = GetParam();
    AcceptingAuthority authority(*store, *queue, http, *logs, *requestLog, clock);
    serve(row);
    clock.set("2024-05-20T00:00:42");
    start(row);
    authority.expectNoAcceptedSaleQueuedAgain(
        clock, [this] { tick(); },
        [this](const std::string& number, store::DateTime at) { sales.push_back({number, at}); });
}

std::vector<LateRow> rereadingRows() {
    std::vector<LateRow> rows;
    for (const LateRow& row : kRows)
        for (const Type system : {Type::eposV4, Type::loyverse, Type::foodics, Type::tallyPrime})
            if (row.system == system) rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Sources, AcceptedSaleTable, ::testing::ValuesIn(rereadingRows()),
                         [](const ::testing::TestParamInfo<LateRow>& info) { return std::string(info.param.name); });

// A voucher dated yesterday that reaches Tally after today's first successful
// run: the range is read by date, and today's first run has moved it to today.
class LateTallyVoucher : public LateSale, public ::testing::WithParamInterface<Type> {};

TEST_P(LateTallyVoucher, DatedYesterdayAndArrivingAfterMidnightIsQueued) {
    const LateRow row = tallyRow("tally", GetParam());
    serve(row);
    sales.push_back({"T1", localTime("2024-05-21T00:01:00")});
    clock.set("2024-05-20T23:47:42");
    start(row);
    const std::optional<store::DateTime> queuedA = tickUntilQueued("T1", 1);
    ASSERT_TRUE(queuedA);
    EXPECT_EQ(localDay(*queuedA), "2024-05-21") << "today's first run queued it";
    sales.push_back({"Y1", localTime("2024-05-20T23:58:00")});
    EXPECT_TRUE(tickUntilQueued("Y1", 24)) << "the voucher dated yesterday is lost";
}

INSTANTIATE_TEST_SUITE_P(Tally, LateTallyVoucher, ::testing::Values(Type::tallyPrime, Type::tallyERP9),
                         [](const ::testing::TestParamInfo<Type>& info) {
                             return std::string(integrationTypeName(info.param));
                         });

}  // namespace
}  // namespace tuvek::testing
