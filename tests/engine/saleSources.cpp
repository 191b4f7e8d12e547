// The sources that read a time window, as fakes that list the sales a
// request's filter covers (see saleSources.h).

#include "saleSources.h"

#include "integration/connectors/xero/main.h"
#include "integration/connectors/zohoBook/main.h"
#include "models/accountingCredentials.h"
#include "text/isoTime.h"

#include <QUrlQuery>

#include <algorithm>

namespace tuvek::testing {

// The first ten characters of the ISO text, as "2024-05-20" of "2024-05-20T10:10:00.000". The year
// comes first and the parts have fixed widths, so such days compare as text in calendar order;
// tallySource relies on this.
std::string localDay(const store::DateTime& t) { return isoText(toLocal(t)).substr(0, 10); }
store::DateTime shifted(const store::DateTime& t, std::int64_t micros) { return {t.micros + micros, t.isUtc}; }

void PrintTo(const SaleSource& row, std::ostream* out) { *out << row.name; }

namespace {


// A time as a source writes it: local without a zone, else as its zone says.
store::DateTime timeOf(const QString& text) {
    const auto t = parseIsoDateTime(text.toStdString());
    // A text that cannot be read fails the test but does not stop it: the handler goes on with a
    // default DateTime, so the server still answers the connector.
    if (!t) ADD_FAILURE() << "no time: " << text.toStdString();
    return t.value_or(store::DateTime{});
}
// A time meant as UTC, with or without its "Z".
store::DateTime utcTimeOf(const QString& text) { return timeOf(text.endsWith(u'Z') ? text : text + u'Z'); }
// Sales whose time, moved by `shift`, falls from `from` to `to`.
std::function<bool(const store::DateTime&)> within(const store::DateTime& from, const store::DateTime& to,
                                                   std::int64_t shift = 0) {
    // Keeps plain copies of the numbers, since the function is asked about sales after this call
    // has returned. Both ends belong to the window. With a shift of an hour back, a sale at 10:10
    // is compared as 09:10.
    return [from = from.micros, to = to.micros, shift](const store::DateTime& t) {
        return from <= t.micros + shift && t.micros + shift <= to;
    };
}
QString queryItem(const RecordedRequest& request, const char* name) {
    // FullyDecoded turns escapes such as %3A back into their characters before the value is
    // parsed. An item the request does not have comes back empty, which toULongLong reads as 0.
    return QUrlQuery(QUrl(QString::fromLatin1(request.target)))
        .queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}
// The text between `open` and the next `close` in `text`.
QString between(const QString& text, const char* open, const char* close) {
    const QString start = QString::fromLatin1(open);
    const qsizetype at = text.indexOf(start);
    if (at < 0) return {};
    const qsizetype from = at + start.size();
    // The search for `close` starts after `open`, since `open` may itself end in that character:
    // "CreateTime >= '" is closed by the next quote, not by its own.
    return text.mid(from, text.indexOf(QString::fromLatin1(close), from) - from);
}




ScriptedReply ok(const Json& json) { return ScriptedReply::json(200, text(json)); }

// std::stoll throws for a text such as "A-1", so the sales of a test need numbers made of digits.
std::int64_t numberOf(const Sale& sale) { return std::stoll(sale.number); }

// `count` of `all` from `offset` on.
std::vector<Sale> slice(const std::vector<Sale>& all, std::size_t offset, std::size_t count) {
    // A page past the end is empty. The check also keeps the iterator below inside the list.
    if (offset >= all.size()) return {};
    const auto from = all.begin() + static_cast<std::ptrdiff_t>(offset);
    // The last page is cut short: 23 sales with offset 20 and count 10 give 3.
    return {from, from + static_cast<std::ptrdiff_t>(std::min(count, all.size() - offset))};
}
std::vector<Sale> newestFirst(std::vector<Sale> sales) {
    // Works on its own copy, so the caller's list keeps the order the sales were made in, oldest
    // first.
    std::reverse(sales.begin(), sales.end());
    return sales;
}
std::size_t pageOf(const RecordedRequest& r, const char* name) {
    // A missing or unreadable page reads as 0 and is raised to 1. The callers subtract 1 from an
    // unsigned number, and from 0 that would wrap round to a huge offset.
    return std::max<std::size_t>(1, queryItem(r, name).toULongLong());
}

ScriptedReply eposReply(const RecordedRequest&, const std::vector<Sale>& sales) {
    Json list = Json::array();
    for (const Sale& s : sales) list.push_back(eposTransaction(numberOf(s)));
    return ok(list);
}

ScriptedReply semperReply(const RecordedRequest&, const std::vector<Sale>& sales) {
    std::string invoices;
    // The number goes in without quotes, as a JSON number. CreatedAt and the amounts are the same
    // for each sale: which sales are listed was settled by `covers`, from the time in Sale and not
    // from this text.
    for (const Sale& s : sales)
        invoices +=
            std::string(invoices.empty() ? "" : ",") + R"({"InvoiceNumber":)" + s.number +
            R"(,"CreatedAt":"2024-05-20T09:30:00","AmountTaxIncluded":112.5,"Items":[{"Quantity":1,"UnitPrice":112.5}]})";
    return ScriptedReply::json(200,
                               QByteArray::fromStdString(R"({"VerificationCode":"C1","Invoices":[)" + invoices + "]}"));
}

// Ten a page, newest first.
ScriptedReply getFoodReply(const RecordedRequest& r, const std::vector<Sale>& sales) {
    std::vector<Json> orders;
    // With 23 sales, page 3 starts at offset 20 and holds the three oldest.
    for (const Sale& s : slice(newestFirst(sales), (pageOf(r, "page_no") - 1) * 10, 10))
        orders.push_back(mealOrder(s.number));
    return ok(getFoodPage(orders, static_cast<std::int64_t>(sales.size()), 10));
}

// Ten a page, newest first; the cursor names where the next page begins.
ScriptedReply loyverseList(const RecordedRequest& r, const std::vector<Sale>& sales) {
    // The first request has no cursor, which reads as offset 0. A later one brings back the number
    // that the previous reply put there.
    const std::size_t offset = queryItem(r, "cursor").toULongLong();
    std::vector<Json> receipts;
    for (const Sale& s : slice(newestFirst(sales), offset, 10)) receipts.push_back(loyverseReceipt(s.number));
    Json reply = loyverseReply(receipts);
    // The cursor is left out on the last page, which is how the listing ends. With 20 sales,
    // offset 0 gives "10" and offset 10 gives none, as 20 < 20 is false.
    if (offset + 10 < sales.size()) reply["cursor"] = std::to_string(offset + 10);
    return ok(reply);
}

// Ten a page, oldest first.
ScriptedReply foodicsReply(const RecordedRequest& r, const std::vector<Sale>& sales) {
    const std::size_t page = pageOf(r, "page");
    std::vector<Json> orders;
    for (const Sale& s : slice(sales, (page - 1) * 10, 10)) {
        Json order = foodicsOrder(numberOf(s));
        // The order is dated by its sale's own day instead of a fixed one, in step with the filter
        // on business_date that `covers` reads.
        order["business_date"] = localDay(s.time);
        orders.push_back(order);
    }
    // Rounded up to whole pages and never below one: 0 and 10 sales make 1 page, 11 make 2.
    const auto last = std::max<std::int64_t>(1, static_cast<std::int64_t>((sales.size() + 9) / 10));
    return ok(foodicsPage(orders, static_cast<std::int64_t>(page), last));
}

ScriptedReply oracleList(const RecordedRequest&, const std::vector<Sale>& sales) {
    std::vector<Json> invoices;
    for (const Sale& s : sales) invoices.push_back(oracleInvoice(numberOf(s)));
    return ok(oracleReply(invoices));
}

// A hundred a page, newest first.
ScriptedReply quickBookReply(const RecordedRequest& r, const std::vector<Sale>& sales) {
    const QString query = QString::fromUtf8(r.body);
    const qsizetype at = query.indexOf(QStringLiteral("STARTPOSITION "));
    // The text after the 14 characters of "STARTPOSITION ", up to the next space, is the position,
    // which counts from 1. A query without it begins at 1. Position 101 becomes offset 100 below,
    // the start of the second page.
    const std::size_t first = at < 0 ? 1 : query.mid(at + 14).section(u' ', 0, 0).toULongLong();
    std::string invoices;
    for (const Sale& s : slice(newestFirst(sales), first - 1, 100))
        invoices += std::string(invoices.empty() ? "" : ",") + R"({"DocNumber":")" + s.number +
                    R"(","CustomField":[],"LinkedTxn":[],"TotalAmt":112.5,"TxnTaxDetail":{},
                       "MetaData":{"CreateTime":"2024-05-20T09:30:00"},
                       "Line":[{"Id":"1","LinkedTxn":[],
                                "SalesItemLineDetail":{"UnitPrice":112.5,"Qty":1,"TaxCodeRef":{"value":"NON"}}}]})";
    return ok(Json::parse(R"({"QueryResponse":{"Invoice":[)" + invoices + "]}}"));
}

// A hundred a page, oldest first.
ScriptedReply sageReply(const RecordedRequest& r, const std::vector<Sale>& sales) {
    std::string orders;
    // $skip is already an offset, not a page number; a request without it starts at 0.
    for (const Sale& s : slice(sales, queryItem(r, "$skip").toULongLong(), 100))
        orders += std::string(orders.empty() ? "" : ",") + R"({"DocumentNumber":")" + s.number +
                  R"(","DeliveryDate":"2024-05-20T00:00:00","Modified":"2024-05-20T09:30:00",
                    "Created":"2024-05-20T09:30:00","Date":"2024-05-20T00:00:00","Total":112.5,"Tax":12.5,
                    "Lines":[{"TaxTypeId":1,"Description":"d","Quantity":1,"UnitCost":112.5,"Tax":12.5}]})";
    return ok(Json::parse(R"({"Results":[)" + orders + "]}"));
}

ScriptedReply tallyReply(const RecordedRequest&, const std::vector<Sale>& sales) {
    std::string messages;
    for (const Sale& s : sales) {
        // Vouchers carry their day without dashes: 2024-05-20 becomes 20240520.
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
std::function<bool(const store::DateTime&)> bridgeWindowCovers(const RecordedRequest& request, bool utc) {
    const Json args = bodyOf(request).value("args", Json::array());
    // A query without two arguments has no window and so covers no sale.
    if (args.size() != 2) return [](const store::DateTime&) { return false; };
    const auto read = [utc](const Json& v) {
        const QString text = QString::fromStdString(v.get<std::string>());
        // `utc` decides how a time without a zone is read: as UTC for odoov13, as local time for
        // supaware.
        return utc ? utcTimeOf(text) : timeOf(text);
    };
    return within(read(args[0]), read(args[1]));
}

ScriptedReply odooRows(const RecordedRequest&, const std::vector<Sale>& sales) {
    std::vector<Json> orders;
    for (const Sale& s : sales)
        orders.push_back({{"amount_total", "112.50"},
                          {"create_date", "2024-05-20T09:30:00Z"},
                          {"id", s.number},
                          {"pos_reference", s.number}});
    return bridgeRows(orders);
}

ScriptedReply supawareRows(const RecordedRequest&, const std::vector<Sale>& sales) {
    std::vector<Json> receipts;
    for (const Sale& s : sales) receipts.push_back({{"Post_Date", "2024-05-20T09:30:00Z"}, {"RefNo", s.number}});
    return bridgeRows(receipts);
}

void serveBridgeConnect(FakeHttpServer& server) {
    server.handle("POST", "/api/v1/connect", [](const RecordedRequest&) {
        return ScriptedReply::json(200, R"({"connected":true,"message":"success"})");
    });
}

}  // namespace

// The two Tally systems differ here in name and type alone. `name` is kept as a pointer, so pass a
// literal or a text that outlives the row.
SaleSource tallySource(const char* name, Type system) {
    return {.name = name,
            .system = system,
            .complete =
                [](ThirdPartyConfig& f) {
                    // The base URL gains the path that the handler listens on. It has to be set
                    // already, which start() sees to by calling form() before `complete`.
                    f.integrationBaseUrl = *f.integrationBaseUrl + "/tally";
                    f.defaultIntegrationRevenueCode = "R1";
                },
            .method = "POST",
            .path = "/tally",
            // Vouchers are dated by day: the range is read by date.
            .covers =
                [](const RecordedRequest& r) {
                    const QString body = QString::fromUtf8(r.body);
                    // Both ends are cut to their days, and both days belong to the range. A
                    // request from 2024-05-19T22:00 to 2024-05-20T10:00 therefore covers a sale at
                    // 23:50 on the 20th too.
                    const std::string from = localDay(timeOf(between(body, "<SVFROMDATE Type='DATE'>", "<")));
                    const std::string to = localDay(timeOf(between(body, "<SVTODATE Type='DATE'>", "<")));
                    return [=](const store::DateTime& t) {
                        const std::string day = localDay(t);
                        return from <= day && day <= to;
                    };
                },
            .reply = &tallyReply};
}

const std::vector<SaleSource>& saleSources() {
    // Built once and kept for the whole program: serve() holds a reference to its row in the
    // request handler, so a row must neither move nor go away while a server runs.
    static const std::vector<SaleSource> rows = {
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
         [](const RecordedRequest& r) {
             // The window stands in the last two parts of the path, start then end, which is why
             // `path` ends in a wildcard.
             const QStringList parts = QString::fromLatin1(r.path()).split(u'/');
             return within(timeOf(parts.at(parts.size() - 2)), timeOf(parts.last()));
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
     .covers =
         [](const RecordedRequest& r) {
             // The request names a start and no end. What bounds the list at the top is serve(),
             // which leaves out sales made after the shop's now.
             const std::int64_t from = timeOf(queryItem(r, "pDateTime")).micros;
             return [from](const store::DateTime& t) { return from <= t.micros; };
         },
     .reply = &semperReply,
     .serveOthers =
         [](FakeHttpServer& server) {
             // Says yes to any code, so a reply once fetched can be queued by a later run.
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
         [](const RecordedRequest& r) {
             // A window of 09:00 to 09:30 covers a sale at 10:10, compared as 09:10.
             return within(timeOf(queryItem(r, "start_time")), timeOf(queryItem(r, "end_time")), -kHour);
         },
     .reply = &getFoodReply},
    {.name = "loyverse",
     .system = Type::loyverse,
     .complete = [](ThirdPartyConfig& f) { f.integrationApiToken = "api-token"; },
     .method = "GET",
     .path = "/v1.0/receipts",
     .covers =
         [](const RecordedRequest& r) {
             return within(timeOf(queryItem(r, "created_at_min")), timeOf(queryItem(r, "created_at_max")));
         },
     .reply = &loyverseList},
    {.name = "quickBookOnline",
     .system = Type::quickBookOnline,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationKey = "qb-client";
             f.integrationSecret = "qb-secret";
             // The company is part of `path` below; the two have to be changed together.
             f.integrationCompanyId = "company-1";
             f.defaultIntegrationRevenueCode = "R1";
         },
     .method = "POST",
     .path = "/v3/company/company-1/query",
     // CreateTime as the connector writes it: 12 h 30 earlier.
     .covers =
         [](const RecordedRequest& r) {
             const QString query = QString::fromUtf8(r.body);
             // 45,000 seconds are 12 h 30. A sale at 10:10 on 20 May is looked for as 21:40 on 19
             // May.
             return within(timeOf(between(query, "CreateTime >= '", "'")),
                           timeOf(between(query, "CreateTime <= '", "'")), -45'000LL * 1'000'000);
         },
     .reply = &quickBookReply,
     // A token that outlives the runs of several days.
     .arrange =
         [](const FakeHttpServer& server, store::Store& store) {
             storeQuickBookCredentials(server, store, localTime("2024-06-30T00:00:00"));
         }},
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
         [](const RecordedRequest& r) {
             // The quotes bound the time inside the filter. utcTimeOf adds the "Z" where it is
             // absent, so the time is not read as local.
             const std::int64_t from = utcTimeOf(between(queryItem(r, "$filter"), "DateTime'", "'")).micros;
             // 7,260 seconds are 2 h 01: a sale at 10:10 is covered by a start of up to 12:11.
             // There is no end.
             return [from](const store::DateTime& t) { return from <= t.micros + 7260LL * 1'000'000; };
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
     .covers = [](const RecordedRequest& r) { return bridgeWindowCovers(r, true); },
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
     .covers = [](const RecordedRequest& r) { return bridgeWindowCovers(r, false); },
     .reply = &supawareRows,
     .serveOthers = &serveBridgeConnect},
    // Asks by business date: the day before the window's start.
    {.name = "foodics",
     .system = Type::foodics,
     .complete = &withTokenAndRevenueCode,
     .method = "GET",
     .path = "/v5/orders",
     .covers =
         [](const RecordedRequest& r) {
             return [target = r.target](const store::DateTime& t) {
                 // The target is searched as it was sent, so the brackets stand in their encoded
                 // form. The closing "&" means that another item must follow the filter; a date at
                 // the very end of the target would not match.
                 return target.contains(QByteArray::fromStdString("filter%5Bbusiness_date%5D=" + localDay(t) + "&"));
             };
         },
     .reply = &foodicsReply,
     .aTime = "2024-05-19T10:10:00"},
    // Asks for the fixed range of its settings, which holds every sale here.
    {.name = "oraclePMS",
     .system = Type::oraclePMS,
     .complete = &withOracleAccount,
     .method = "GET",
     .path = "/ars/v1/arTransactions",
     .covers = [](const RecordedRequest&) { return [](const store::DateTime&) { return true; }; },
     .reply = &oracleList,
     .serveOthers =
         [](FakeHttpServer& server) {
             server.handle("POST", "/oauth/v1/tokens", [](const RecordedRequest&) { return ok(oracleToken()); });
         }},
    tallySource("tallyPrime", Type::tallyPrime),
    tallySource("tallyERP9", Type::tallyERP9),
};
    return rows;
}

namespace {

// "Date=DateTime(2024, 05, 20)" of a Xero list request as "2024-05-20".
std::string xeroDayAsked(const RecordedRequest& r) {
    const QString where = queryItem(r, "where");
    // Takes the 12 characters after the bracket, "2024, 05, 20". That needs a month and a day of
    // two digits: a month written "5" would pull the closing bracket into the day.
    const QStringList parts = where.mid(where.indexOf(u'(') + 1, 12).split(QStringLiteral(", "));
    if (parts.size() != 3) return {};
    return QString(parts[0] + u'-' + parts[1] + u'-' + parts[2]).toStdString();
}

// A hundred a page, in the order they were made.
ScriptedReply xeroList(const RecordedRequest& r, const std::vector<Sale>& sales) {
    Json invoices = Json::array();
    for (const Sale& s : slice(sales, (pageOf(r, "page") - 1) * 100, 100)) invoices.push_back(xeroInvoice(s.number));
    return ok({{"Invoices", invoices}});
}

// Two hundred a page; each invoice's detail is asked on its own.
ScriptedReply zohoList(const RecordedRequest& r, const std::vector<Sale>& sales) {
    const std::size_t page = pageOf(r, "page");
    Json list = Json::array();
    for (const Sale& s : slice(sales, (page - 1) * 200, 200))
        list.push_back({{"invoice_id", "id-" + s.number}, {"invoice_number", s.number}});
    // True while sales remain behind this page: with 400 sales, page 1 gives 200 < 400 and page 2
    // gives 400 < 400, so the listing ends there.
    return ok({{"code", 0}, {"invoices", list}, {"page_context", {{"has_more_page", page * 200 < sales.size()}}}});
}

}  // namespace

const std::vector<SaleSource>& daySources() {
    static const std::vector<SaleSource> rows = {
        {.name = "xero",
         .system = Type::xero,
         .complete =
             [](ThirdPartyConfig& f) {
                 f.integrationKey = "client";
                 f.integrationSecret = "secret";
                 f.defaultIntegrationRevenueCode = "R1";
             },
         .method = "GET",
         .path = "/api.xro/2.0/Invoices",
         .covers =
             [](const RecordedRequest& r) {
                 // The day asked for is read from the request once. The sale's day comes from the
                 // connector's own rule, so the fake ends its day where the connector does.
                 return [day = xeroDayAsked(r)](const store::DateTime& t) { return day == xero::dayRule().dayOf(t); };
             },
         .reply = &xeroList,
         .arrange =
             [](const FakeHttpServer& server, store::Store& store) {
                 storeXeroCredentials(server, store, localTime("2025-01-01T00:00:00"));
             }},
        {.name = "zohoBook",
         .system = Type::zohoBook,
         .complete =
             [](ThirdPartyConfig& f) {
                 f.integrationKey = "client";
                 f.integrationSecret = "secret";
                 f.integrationApiToken = "grant";
                 f.integrationCompanyId = "org";
                 f.defaultIntegrationRevenueCode = "R1";
             },
         .method = "GET",
         .path = "/books/v3/invoices",
         .covers =
             [](const RecordedRequest& r) {
                 return [day = queryItem(r, "date").toStdString()](const store::DateTime& t) {
                     return day == zoho::dayRule().dayOf(t);
                 };
             },
         .reply = &zohoList,
         .serveOthers =
             [](FakeHttpServer& server) {
                 server.handle("POST", "/oauth/v2/token", [](const RecordedRequest&) {
                     return ScriptedReply::json(200, R"({"access_token":"A1"})");
                 });
                 server.handle("GET", "/books/v3/invoices/*", [](const RecordedRequest& r) {
                     // For "/books/v3/invoices/id-1001" the last slash plus 4 skips "/id-" and
                     // leaves "1001".
                     const QByteArray path = r.path();
                     return ScriptedReply::json(
                         200, zohoDetail(path.mid(path.lastIndexOf('/') + 4).toStdString()));
                 });
             },
         .arrange =
             [](const FakeHttpServer&, store::Store& store) {
                 auto tokens = std::make_shared<ZohoBookCredentials>();
                 // The stored access token differs from the A1 that the token service hands out,
                 // so the two can be told apart in the requests.
                 tokens->accessToken = "A0";
                 tokens->refreshToken = "R0";
                 store.openBox("ZohoBookCred").put("ZohoBook", store::Value(std::move(tokens)));
             }},
    };
    return rows;
}

}  // namespace tuvek::testing
