// What every connector must do the same way, run for each connector on the
// test bed: one row per connector in kRows.
//
// Adding a connector: write its script (how the fake source answers with a
// given list of invoice numbers and status) and add a row, e.g.
//   {.name = "foodics", .system = Type::foodics,
//    .complete = [](ThirdPartyConfig& f) { f.integrationApiToken = "t"; f.defaultIntegrationRevenueCode = "R"; },
//    .serve = &serveFoodics},

#include "bridgeFixtures.h"
#include "sourceFixtures.h"
#include "support/connectors/connectorTestBed.h"
#include "text/isoTime.h"

#include <gmock/gmock.h>

#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <optional>

namespace tuvek::testing {
namespace {

using Type = ThirdPartyIntegrationType;
// The numbers of the source's invoices; nullopt: an invoice without one.
using Numbers = std::vector<std::optional<std::string>>;

struct ContractRow {
    const char* name = "";
    Type system = Type::none;
    // Adds to form(system) the settings a run needs.
    std::function<void(ThirdPartyConfig&)> complete;
    // Makes the fake source offer `numbers`; its logged requests answer `status`.
    std::function<void(FakeHttpServer&, const Numbers&, int status)> serve;
    // What the system keeps between runs, stored before the first one
    // (credentials of an earlier sign-in).
    std::function<void(const FakeHttpServer&, store::Store&)> arrange;
    int ticksToQueue = 1;  // ticks after the start until offered invoices are queued
    // The source is asked only for invoices not queued yet: a later run that
    // finds nothing new leaves the last successful fetch where it was.
    bool skipsQueued = false;
    // Where a system departs by design: the failure an unauthorized or failing
    // reply records (nullptr: none; the run logs an error entry and reads on),
    // and the failure a start with a setting missing records when the system
    // checks its settings at the start itself (nullptr: the engine's).
    const char* unauthorizedFailure = "Unauthorized Access";
    const char* serverErrorFailure = "Internal Server Error";
    const char* missingAtStart = nullptr;
    // Systems whose source pages its lists: serves the invoices numbered 1 to
    // `total` in pages of `pageSize`, each page with the source's own sign of
    // whether more follow, on the list path `pagedPath`.
    std::function<void(FakeHttpServer&, std::size_t pageSize, std::size_t total)> servePages;
    std::size_t pageSize = 0;  // invoices of a full page
    const char* pagedPath = nullptr;
    // The source keeps its place in a list it could not read whole: the next
    // run asks again from the last page read, not from the first.
    bool keepsPage = false;
    // A business date, once closed, is read whole once: later runs ask nothing.
    bool readsDatesOnce = false;
};

// A failing row is named in the report, not dumped as bytes.
[[maybe_unused]] void PrintTo(const ContractRow& row, std::ostream* out) { *out << row.name; }

// --- Semper POS: one tick fetches and stores the reply, the next verifies it.
void serveSemper(FakeHttpServer& server, const Numbers& numbers, int status) {
    std::string invoices;
    for (const auto& n : numbers)
        invoices += std::string(invoices.empty() ? "" : ",") + R"({"InvoiceNumber":)" + n.value_or("null") +
                    R"(,"CreatedAt":"2024-05-20T09:30:00","AmountTaxIncluded":112.5,"Items":[{"Quantity":1,"UnitPrice":112.5}]})";
    server.enqueue("GET", "/QOVA/GetInvoices",
                   ScriptedReply::json(200, QByteArray::fromStdString(R"({"VerificationCode":"C1","Invoices":[)" +
                                                                      invoices + "]}")));
    server.enqueue("GET", "/QOVA/InvoicesReceivedVerified",
                   ScriptedReply::json(status, status == 200 ? "true" : "{}"));
}

ScriptedReply answer(int status, const Json& page) {
    return ScriptedReply::json(status, status == 200 ? text(page) : QByteArray("{}"));
}

// --- Foodics, GetFoodCourt, Loyverse: one logged GET per page, from the start.
void serveFoodics(FakeHttpServer& server, const Numbers& numbers, int status) {
    std::vector<Json> orders;
    for (const auto& n : numbers)
        orders.push_back(foodicsOrder(n ? std::optional<std::int64_t>(std::stoll(*n)) : std::nullopt));
    server.enqueue("GET", "/v5/orders", answer(status, foodicsPage(orders)));
}

void serveGetFood(FakeHttpServer& server, const Numbers& numbers, int status) {
    std::vector<Json> orders;
    for (const auto& n : numbers) orders.push_back(mealOrder(n));
    server.enqueue("GET", "/v1/orders-v2/history",
                   answer(status, getFoodPage(orders, static_cast<std::int64_t>(orders.size()))));
}

void serveLoyverse(FakeHttpServer& server, const Numbers& numbers, int status) {
    std::vector<Json> receipts;
    for (const auto& n : numbers) receipts.push_back(loyverseReceipt(n.value_or("")));
    server.enqueue("GET", "/v1.0/receipts", answer(status, loyverseReply(receipts)));
}

// --- Paged sources: which page a request asks for (0 the first), and the
// invoices of that page.
struct PageAsked {
    Numbers numbers;
    bool more = false;
};

PageAsked pageOf(std::size_t index, std::size_t pageSize, std::size_t total) {
    PageAsked page;
    for (std::size_t n = index * pageSize + 1; n <= std::min(total, (index + 1) * pageSize); ++n)
        page.numbers.push_back(std::to_string(n));
    page.more = (index + 1) * pageSize < total;
    return page;
}

QString queryItem(const RecordedRequest& request, const char* name) {
    return QUrlQuery(QUrl(QString::fromLatin1(request.target))).queryItemValue(QString::fromLatin1(name));
}

// Page n asked for as "<name>=n", counted from 1.
std::size_t pageNumberAsked(const RecordedRequest& request, const char* name) {
    return queryItem(request, name).toULongLong() - 1;
}

// Whatever says which page a request asks for, as text.
std::string pageAskedText(const RecordedRequest& request) {
    std::string out;
    for (const char* name : {"page", "page_no", "cursor", "$skip"})
        out += std::string(name) + "=" + queryItem(request, name).toStdString() + ";";
    return out + (request.body.contains("STARTPOSITION") ? "STARTPOSITION" : "");
}

void serveFoodicsPages(FakeHttpServer& server, std::size_t pageSize, std::size_t total) {
    server.handle("GET", "/v5/orders", [pageSize, total](const RecordedRequest& request) {
        const std::size_t index = pageNumberAsked(request, "page");
        std::vector<Json> orders;
        for (const auto& n : pageOf(index, pageSize, total).numbers) orders.push_back(foodicsOrder(std::stoll(*n)));
        const auto last = static_cast<std::int64_t>((total + pageSize - 1) / pageSize);
        return ScriptedReply::json(200, text(foodicsPage(orders, static_cast<std::int64_t>(index) + 1, last)));
    });
}

void serveGetFoodPages(FakeHttpServer& server, std::size_t pageSize, std::size_t total) {
    server.handle("GET", "/v1/orders-v2/history", [pageSize, total](const RecordedRequest& request) {
        std::vector<Json> orders;
        for (const auto& n : pageOf(pageNumberAsked(request, "page_no"), pageSize, total).numbers)
            orders.push_back(mealOrder(n));
        return ScriptedReply::json(200, text(getFoodPage(orders, static_cast<std::int64_t>(total),
                                                         static_cast<std::int64_t>(pageSize))));
    });
}

// The first page is asked without a cursor; page n's cursor is "c<n>".
void serveLoyversePages(FakeHttpServer& server, std::size_t pageSize, std::size_t total) {
    server.handle("GET", "/v1.0/receipts", [pageSize, total](const RecordedRequest& request) {
        const QString cursor = queryItem(request, "cursor");
        const std::size_t index = cursor.isEmpty() ? 0 : cursor.mid(1).toULongLong() - 1;
        const PageAsked page = pageOf(index, pageSize, total);
        std::vector<Json> receipts;
        for (const auto& n : page.numbers) receipts.push_back(loyverseReceipt(*n));
        Json reply = loyverseReply(receipts);
        if (page.more) reply["cursor"] = "c" + std::to_string(index + 2);
        return ScriptedReply::json(200, text(reply));
    });
}

// --- ePOS v4: one logged GET a tick, the window in its path.
void serveEpos(FakeHttpServer& server, const Numbers& numbers, int status) {
    std::vector<Json> transactions;
    for (const auto& n : numbers)
        transactions.push_back(eposTransaction(n ? std::optional<std::int64_t>(std::stoll(*n)) : std::nullopt));
    Json list = Json::array();
    for (auto& t : transactions) list.push_back(std::move(t));
    server.enqueue("GET", "/v4/Transaction/GetByDate/*", answer(status, list));
}

// --- Oracle Hospitality: a token POST, then one logged GET; the token
// service always answers.
void serveOracle(FakeHttpServer& server, const Numbers& numbers, int status) {
    std::vector<Json> invoices;
    for (const auto& n : numbers)
        invoices.push_back(oracleInvoice(n ? std::optional<std::int64_t>(std::stoll(*n)) : std::nullopt));
    server.enqueue("POST", "/oauth/v1/tokens", ScriptedReply::json(200, text(oracleToken())));
    server.enqueue("GET", "/ars/v1/arTransactions", answer(status, oracleReply(invoices)));
}

// --- Tally: one POST a tick, answered by an XML export reply. The status is
// not looked at, so an unauthorized answer fails only by what it says.
void serveTally(FakeHttpServer& server, const Numbers& numbers, int status) {
    std::string messages;
    for (const auto& n : numbers)
        messages += "<TALLYMESSAGE><VOUCHER><DATE>20240520</DATE>" +
                    (n ? "<VOUCHERNUMBER>" + *n + "</VOUCHERNUMBER>" : std::string()) +
                    "<LEDGERENTRIES.LIST><AMOUNT>-112.50</AMOUNT></LEDGERENTRIES.LIST></VOUCHER></TALLYMESSAGE>";
    ScriptedReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
    reply.body = QByteArray::fromStdString(status == 200 ? "<ENVELOPE><BODY><DATA>" + messages + "</DATA></BODY></ENVELOPE>"
                                                         : "<RESPONSE>Unauthorized</RESPONSE>");
    server.enqueue("POST", "/tally", reply);
}

// --- Zoho Books: a token exchange, an unlogged list, one logged detail per invoice.

// The list pages by "page" and "has_more_page"; invoice n's id is "n".
void serveZohoPages(FakeHttpServer& server, std::size_t pageSize, std::size_t total) {
    server.enqueue("POST", "/oauth/v2/token", ScriptedReply::json(200, R"({"access_token":"A","refresh_token":"R"})"));
    server.handle("GET", "/books/v3/invoices", [pageSize, total](const RecordedRequest& request) {
        const PageAsked page = pageOf(pageNumberAsked(request, "page"), pageSize, total);
        Json ids = Json::array();
        for (const auto& n : page.numbers) ids.push_back({{"invoice_id", *n}});
        return ScriptedReply::json(200, text({{"invoices", ids}, {"page_context", {{"has_more_page", page.more}}}}));
    });
    server.handle("GET", "/books/v3/invoices/*", [](const RecordedRequest& request) {
        return ScriptedReply::json(200, zohoDetail(request.path().mid(request.path().lastIndexOf('/') + 1).toStdString()));
    });
}

void serveZoho(FakeHttpServer& server, const Numbers& numbers, int status) {
    server.enqueue("POST", "/oauth/v2/token", ScriptedReply::json(200, R"({"access_token":"A","refresh_token":"R"})"));
    std::string ids;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string id = std::to_string(i + 1);
        ids += std::string(ids.empty() ? "" : ",") + R"({"invoice_id":")" + id + R"("})";
        server.enqueue("GET", QByteArray::fromStdString("/books/v3/invoices/" + id),
                       ScriptedReply::json(status, status == 200 ? zohoDetail(numbers[i]) : QByteArray("{}")));
    }
    server.enqueue("GET", "/books/v3/invoices",
                   ScriptedReply::json(200, QByteArray::fromStdString(R"({"invoices":[)" + ids + "]}")));
}

// --- Sage Accounting: an unlogged company look-up, one logged sales-order request.
Json sageOrders(const Numbers& numbers) {
    std::string orders;
    for (const auto& n : numbers)
        orders += std::string(orders.empty() ? "" : ",") + R"({"DocumentNumber":)" +
                  (n ? "\"" + *n + "\"" : std::string("null")) +
                  R"(,"DeliveryDate":"2024-05-20T00:00:00","Modified":"2024-05-20T09:30:00",
                    "Created":"2024-05-20T09:30:00","Date":"2024-05-20T00:00:00","Total":112.5,"Tax":12.5,
                    "Lines":[{"TaxTypeId":1,"Description":"d","Quantity":1,"UnitCost":112.5,"Tax":12.5}]})";
    return Json::parse(R"({"Results":[)" + orders + "]}");
}

void serveSage(FakeHttpServer& server, const Numbers& numbers, int status) {
    server.enqueue("GET", "/Company/Get", ScriptedReply::json(200, R"({"Results":[{"ID":1}]})"));
    server.enqueue("GET", "/SalesOrder/Get", answer(status, sageOrders(numbers)));
}

// A full page lists 100; the pages after the first are asked with "$skip".
void serveSagePages(FakeHttpServer& server, std::size_t pageSize, std::size_t total) {
    server.enqueue("GET", "/Company/Get", ScriptedReply::json(200, R"({"Results":[{"ID":1}]})"));
    server.handle("GET", "/SalesOrder/Get", [pageSize, total](const RecordedRequest& request) {
        const std::size_t index = queryItem(request, "$skip").toULongLong() / pageSize;
        return ScriptedReply::json(200, text(sageOrders(pageOf(index, pageSize, total).numbers)));
    });
}

// --- QuickBooks Online and Xero: credentials stored by an earlier sign-in and
// not yet expired (sourceFixtures), so a run signs in without the browser; one
// logged request for the window's invoices.

Json quickBookReply(const Numbers& numbers) {
    std::string invoices;
    for (const auto& n : numbers)
        invoices += std::string(invoices.empty() ? "" : ",") + R"({"DocNumber":)" +
                    (n ? "\"" + *n + "\"" : std::string("null")) +
                    R"(,"CustomField":[],"LinkedTxn":[],"TotalAmt":112.5,"TxnTaxDetail":{},
                       "MetaData":{"CreateTime":"2024-05-20T09:30:00"},
                       "Line":[{"Id":"1","LinkedTxn":[],
                                "SalesItemLineDetail":{"UnitPrice":112.5,"Qty":1,"TaxCodeRef":{"value":"NON"}}}]})";
    return Json::parse(R"({"QueryResponse":{"Invoice":[)" + invoices + "]}}");
}

void serveQuickBook(FakeHttpServer& server, const Numbers& numbers, int status) {
    server.enqueue("POST", "/v3/company/company-1/query", answer(status, quickBookReply(numbers)));
}

// A full page holds 100 rows; the pages after the first are asked with
// " STARTPOSITION <first row> MAXRESULTS 100" after the query.
void serveQuickBookPages(FakeHttpServer& server, std::size_t pageSize, std::size_t total) {
    server.handle("POST", "/v3/company/company-1/query", [pageSize, total](const RecordedRequest& request) {
        const qsizetype at = request.body.indexOf(" STARTPOSITION ");
        std::size_t index = 0;
        if (at >= 0) {
            const QByteArray rest = request.body.mid(at + 15);
            index = (rest.left(rest.indexOf(' ')).toULongLong() - 1) / pageSize;
            EXPECT_TRUE(rest.endsWith(QByteArray(" MAXRESULTS " + QByteArray::number(qulonglong(pageSize))))) << rest.toStdString();
        }
        return ScriptedReply::json(200, text(quickBookReply(pageOf(index, pageSize, total).numbers)));
    });
}

Json xeroReply(const Numbers& numbers) {
    Json invoices = Json::array();
    for (const auto& n : numbers) invoices.push_back(xeroInvoice(n));
    return {{"Invoices", invoices}};
}

void serveXero(FakeHttpServer& server, const Numbers& numbers, int status) {
    server.enqueue("GET", "/api.xro/2.0/Invoices", answer(status, xeroReply(numbers)));
}

// A full page holds 100 invoices; pages by "page".
void serveXeroPages(FakeHttpServer& server, std::size_t pageSize, std::size_t total) {
    server.handle("GET", "/api.xro/2.0/Invoices", [pageSize, total](const RecordedRequest& request) {
        return ScriptedReply::json(
            200, text(xeroReply(pageOf(pageNumberAsked(request, "page"), pageSize, total).numbers)));
    });
}

ContractRow tallyRow(const char* name, Type system) {
    return {.name = name,
            .system = system,
            .complete =
                [](ThirdPartyConfig& f) {
                    f.integrationBaseUrl = *f.integrationBaseUrl + "/tally";
                    f.defaultIntegrationRevenueCode = "R1";
                },
            .serve = &serveTally,
            .unauthorizedFailure = "The reply has no ENVELOPE.",
            .serverErrorFailure = "The reply has no ENVELOPE."};
}

// --- Odoo and Supaware: the header query through a fake database bridge, then
// one logged line query per invoice, answered `status`.
ScriptedReply lineAnswer(int status, const Json& row) {
    return status == 200 ? bridgeRows({row}) : ScriptedReply::json(status, "{}");
}

void serveOdoo(FakeHttpServer& server, const Numbers& numbers, int status) {
    std::vector<Json> orders;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        Json order = {{"amount_total", "112.50"}, {"create_date", "2024-05-20T09:30:00Z"}, {"id", std::to_string(i + 1)}};
        if (numbers[i]) order["pos_reference"] = *numbers[i];
        orders.push_back(order);
    }
    serveBridge(server, [orders, status](const std::string& query, const Json&) {
        if (query.find("pos_order_line") == std::string::npos) return bridgeRows(orders);
        return lineAnswer(status, {{"discount", "0"}, {"full_product_name", "Tea"}, {"id", "1"}, {"price_unit", "112.5"},
                                   {"qty", "1"}});
    });
}

void serveSupaware(FakeHttpServer& server, const Numbers& numbers, int status) {
    std::vector<Json> receipts;
    for (const auto& n : numbers) {
        Json receipt = {{"Post_Date", "2024-05-20T09:30:00Z"}};
        if (n) receipt["RefNo"] = *n;
        receipts.push_back(receipt);
    }
    serveBridge(server, [receipts, status](const std::string& query, const Json&) {
        if (query.starts_with("SELECT RefNo")) return bridgeRows(receipts);
        return lineAnswer(status, {{"SerialNo", 1}, {"discount", "0"}, {"prcode", "TEA"}, {"qty", "1"},
                                   {"unitprice", "112.5"}});
    });
}

const ContractRow kRows[] = {
    {.name = "eposV4",
     .system = Type::eposV4,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationApiVersion = "/v4";
             f.integrationApiToken = "dXNlcjpwYXNz";
         },
     .serve = &serveEpos},
    {.name = "oraclePMS",
     .system = Type::oraclePMS,
     .complete = &withOracleAccount,
     .serve = &serveOracle},
    {.name = "foodics",
     .system = Type::foodics,
     .complete = &withTokenAndRevenueCode,
     .serve = &serveFoodics,
     .servePages = &serveFoodicsPages,
     .pageSize = 2,
     .pagedPath = "/v5/orders",
     .readsDatesOnce = true},
    {.name = "getfoodcourt",
     .system = Type::getfoodcourt,
     .complete = &withTokenAndRevenueCode,
     .serve = &serveGetFood,
     .servePages = &serveGetFoodPages,
     .pageSize = 2,
     .pagedPath = "/v1/orders-v2/history"},
    {.name = "loyverse",
     .system = Type::loyverse,
     .complete = [](ThirdPartyConfig& f) { f.integrationApiToken = "api-token"; },
     .serve = &serveLoyverse,
     .servePages = &serveLoyversePages,
     .pageSize = 2,
     .pagedPath = "/v1.0/receipts"},
    {.name = "semperPOS",
     .system = Type::semperPOS,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationKey = "api-key";
             f.integrationApiToken = "api-token";
             f.integrationApiVersion = "V1";
         },
     .serve = &serveSemper,
     .ticksToQueue = 2},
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
     .serve = &serveZoho,
     .skipsQueued = true,
     .servePages = &serveZohoPages,
     .pageSize = 2,
     .pagedPath = "/books/v3/invoices"},
    {.name = "sageAccounting",
     .system = Type::sageAccounting,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationKey = "user";
             f.integrationSecret = "password";
             f.integrationApiVersion = "api-key";
             f.defaultIntegrationRevenueCode = "R1";
         },
     .serve = &serveSage,
     .servePages = &serveSagePages,
     .pageSize = 100,
     .pagedPath = "/SalesOrder/Get"},
    {.name = "odoov13",
     .system = Type::odoov13,
     .complete = &withDatabase,
     .serve = &serveOdoo,
     .unauthorizedFailure = "The bridge refused the query.",
     .serverErrorFailure = "The bridge refused the query."},
    {.name = "supaware",
     .system = Type::supaware,
     .complete =
         [](ThirdPartyConfig& f) {
             withDatabase(f);
             f.integrationCompanyId = "dbo.Sales";
         },
     .serve = &serveSupaware,
     .unauthorizedFailure = "The bridge refused the query.",
     .serverErrorFailure = "The bridge refused the query."},
    {.name = "quickBookOnline",
     .system = Type::quickBookOnline,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationKey = "qb-client";
             f.integrationSecret = "qb-secret";
             f.integrationCompanyId = "company-1";
             f.defaultIntegrationRevenueCode = "R1";
         },
     .serve = &serveQuickBook,
     .arrange = [](const FakeHttpServer& server, store::Store& store) { storeQuickBookCredentials(server, store); },
     .unauthorizedFailure = "The QuickBooks query was answered with status 401.",
     .serverErrorFailure = "The QuickBooks query was answered with status 500.",
     .servePages = &serveQuickBookPages,
     .pageSize = 100,
     .pagedPath = "/v3/company/company-1/query"},
    {.name = "xero",
     .system = Type::xero,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationKey = "x-client";
             f.integrationSecret = "x-secret";
             f.defaultIntegrationRevenueCode = "R1";
         },
     .serve = &serveXero,
     .arrange = [](const FakeHttpServer& server, store::Store& store) { storeXeroCredentials(server, store); },
     .unauthorizedFailure = nullptr,
     .serverErrorFailure = nullptr,
     .missingAtStart = "Xero needs the API base URL, the key, the secret, the default revenue code and the page.",
     .servePages = &serveXeroPages,
     .pageSize = 100,
     .pagedPath = "/api.xro/2.0/Invoices",
     .keepsPage = true},
    tallyRow("tallyPrime", Type::tallyPrime),
    tallyRow("tallyERP9", Type::tallyERP9),
};

class ConnectorContract : public ConnectorTestBed, public ::testing::WithParamInterface<ContractRow> {
protected:
    void SetUp() override {
        if (row().arrange) row().arrange(server, *store);
    }
    const ContractRow& row() const { return GetParam(); }
    ThirdPartyConfig completeForm() const {
        ThirdPartyConfig f = form(row().system);
        row().complete(f);
        return f;
    }
    // Starts the integration; a run at start has ended when this returns.
    void start(std::shared_ptr<ThirdPartyConfig> config = nullptr) {
        if (!config) config = configure(completeForm());
        startedAt_ = clock.now();
        ThirdPartyIntegration(services, std::move(config)).start();
        ASSERT_TRUE(periodic->isActive());
        waitForRuns();
    }
    // The start of the last run that queued what the source offers from the
    // first: the start's own run where the system makes one and later runs
    // skip what is queued, else the last tick's.
    store::DateTime lastRunThatQueued() const {
        return (row().skipsQueued || row().readsDatesOnce) && connectorFor(row().system).runsAtStart ? startedAt_
                                                                                                    : clock.now();
    }
    void expectRefused(int status, const char* failure);
    // `n` ticks, five minutes apart, from 10:12:42.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            clock.set("2024-05-20T10:" + std::to_string(12 + 5 * tickCount_++) + ":42");
            tick();
        }
    }

private:
    int tickCount_ = 0;
    store::DateTime startedAt_;
};

TEST_P(ConnectorContract, AMissingSettingSendsNothing) {
    row().serve(server, {"1"}, 200);
    const auto& required = connectorFor(row().system).required;
    EXPECT_FALSE(required.empty());
    const bool atStart = connectorFor(row().system).requiredAtStart || row().missingAtStart;
    const std::string missing = std::string(" Failed! ") + (row().missingAtStart ? row().missingAtStart : "A setting the ");
    const bool recorded = connectorFor(row().system).recordsMissingSettings;
    for (const TextSetting field : required) {
        auto config = configure(completeForm());
        (*config).*field = std::nullopt;
        if (atStart) {
            // The start fails, recorded, and no schedule runs.
            ThirdPartyIntegration(services, config).start();
            EXPECT_FALSE(periodic->isActive());
            ASSERT_EQ(config->failedFetches.size(), 1u);
            EXPECT_NE(config->failedFetches[0].find(missing), std::string::npos) << config->failedFetches[0];
        } else if (recorded) {
            // Every tick that cannot run records why.
            start(config);
            ticks(row().ticksToQueue);
            ASSERT_EQ(config->failedFetches.size(), static_cast<std::size_t>(row().ticksToQueue));
            EXPECT_NE(config->failedFetches[0].find(" Failed! A setting the "), std::string::npos);
        } else {
            start(config);
            ticks(row().ticksToQueue);
            EXPECT_TRUE(config->failedFetches.empty());
            EXPECT_TRUE(errorEntries().empty());
        }
        EXPECT_TRUE(server.requests.isEmpty());
        EXPECT_TRUE(requestRows().empty());
        EXPECT_TRUE(queued().empty());
    }
}

// A reply refused (`status`) fails the run with `failure`; nullptr: the run
// writes an error entry and reads on with none.
void ConnectorContract::expectRefused(int status, const char* failure) {
    row().serve(server, {"1"}, status);
    start();
    ticks(row().ticksToQueue);
    const auto saved = storedConfig();
    EXPECT_TRUE(queued().empty());
    if (!failure) {
        EXPECT_TRUE(saved->failedFetches.empty());
        EXPECT_FALSE(errorEntries().empty());
        return;
    }
    ASSERT_FALSE(saved->failedFetches.empty());
    EXPECT_EQ(saved->failedFetches.back(), "2024-05-20T10:" + std::to_string(7 + 5 * row().ticksToQueue) +
                                               ":42.000 Failed! " + failure);
    EXPECT_FALSE(saved->lastSuccessfulFetch);
}

TEST_P(ConnectorContract, UnauthorizedIsAFailedFetch) { expectRefused(401, row().unauthorizedFailure); }

TEST_P(ConnectorContract, ServerErrorIsAFailedFetch) { expectRefused(500, row().serverErrorFailure); }

TEST_P(ConnectorContract, SuccessMovesTheLastSuccessfulFetch) {
    row().serve(server, {"1001", "1002"}, 200);
    start();
    ticks(row().ticksToQueue);
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"1001", "1002"}));
    const auto saved = storedConfig();
    EXPECT_EQ(saved->lastSuccessfulFetch, lastRunThatQueued());
    EXPECT_TRUE(saved->failedFetches.empty());
}

// A record that reads but cannot be queued takes none of the others with it:
// it is left out with one entry naming the source, the record and why, and
// the run has read its window. Two without a number are two such records, not
// one queued under a made-up number and one dropped as its duplicate.
TEST_P(ConnectorContract, InvoicesWithoutANumber) {
    row().serve(server, {std::nullopt, std::nullopt, "7"}, 200);
    start();
    ticks(row().ticksToQueue);
    const auto saved = storedConfig();
    // The last run read its window: a system that skips what is queued still
    // asks for these two, which were not.
    EXPECT_EQ(saved->lastSuccessfulFetch, row().readsDatesOnce ? lastRunThatQueued() : clock.now());
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"7"});
    // Two entries for each run that read the records: the run a system makes
    // at its start reads the first tick's window too.
    const std::size_t reads = connectorFor(row().system).runsAtStart && !row().readsDatesOnce ? 2 : 1;
    const auto errors = errorEntries();
    ASSERT_EQ(errors.size(), 2 * reads);
    ASSERT_EQ(saved->failedFetches.size(), 2 * reads);
    for (std::size_t i = 0; i < 2 * reads; ++i) {
        const std::string& entry = saved->failedFetches[i];
        EXPECT_NE(entry.find(" Failed! " + std::string(integrationTypeName(row().system)) + ": invoice "),
                  std::string::npos)
            << entry;
        EXPECT_NE(entry.find(" was left out: "), std::string::npos) << entry;
        EXPECT_NE(errors[i].find(entry.substr(entry.find(" Failed! ") + 9)), std::string::npos) << errors[i];
    }
}

TEST_P(ConnectorContract, OverlappingTicksQueueEachInvoiceOnce) {
    row().serve(server, {"1", "2"}, 200);
    start();
    ticks(row().ticksToQueue - 1);
    // Two ticks in flight together.
    EXPECT_TRUE(periodic->fire());
    EXPECT_TRUE(periodic->fire());
    waitForRuns();
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"1", "2"}));
    const store::Value* count = store->box(CreateInvoice::kCounterBox).get(CreateInvoice::kCounterKey);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->getIf<std::int64_t>() ? *count->getIf<std::int64_t>() : -1, 3);  // 1 + one per invoice
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
}

INSTANTIATE_TEST_SUITE_P(Connectors, ConnectorContract, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ContractRow>& info) { return std::string(info.param.name); });

// What every system whose source pages its lists must do the same way.
class PagingContract : public ConnectorContract {
protected:
    // The first run: the start's own, or else the first tick's.
    void firstRun() {
        start();
        if (!connectorFor(row().system).runsAtStart) ticks(1);
    }
};

// A full page and one invoice more: the run follows the source's sign to the
// second page, so every invoice is queued, each once, and the window is read.
TEST_P(PagingContract, OnePagePlusOneRecordIsQueuedInOneRun) {
    const std::size_t total = row().pageSize + 1;
    row().servePages(server, row().pageSize, total);
    firstRun();
    EXPECT_EQ(server.requestsTo(row().pagedPath).size(), 2);
    std::vector<std::string> expected;
    for (std::size_t n = 1; n <= total; ++n) expected.push_back(std::to_string(n));
    std::vector<std::string> numbers = queuedNumbers();
    std::sort(expected.begin(), expected.end());
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, expected);
    const store::Value* count = store->box(CreateInvoice::kCounterBox).get(CreateInvoice::kCounterKey);
    ASSERT_TRUE(count && count->getIf<std::int64_t>());
    EXPECT_EQ(*count->getIf<std::int64_t>(), static_cast<std::int64_t>(total) + 1);
    const auto saved = storedConfig();
    EXPECT_EQ(saved->lastSuccessfulFetch, clock.now());
    EXPECT_TRUE(saved->failedFetches.empty());
}

// A source that still says more at the page cap: the run queues what it read
// but has not read its window, so it records why and the next run asks again
// from page 1 (or from the last page read, where the source keeps its place).
TEST_P(PagingContract, AListPastThePageCapIsAWindowNotRead) {
    services->maxPages = 2;
    row().servePages(server, row().pageSize, 1'000'000);
    firstRun();
    EXPECT_EQ(server.requestsTo(row().pagedPath).size(), 2);
    EXPECT_EQ(queued().size(), 2 * row().pageSize);
    auto saved = storedConfig();
    EXPECT_FALSE(saved->lastSuccessfulFetch);
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    EXPECT_NE(saved->failedFetches[0].find(" go on past page 2; the rest was not read, so the window is read again."),
              std::string::npos)
        << saved->failedFetches[0];

    ticks(1);
    const auto asked = server.requestsTo(row().pagedPath);
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(pageAskedText(asked[2]), pageAskedText(asked[row().keepsPage ? 1 : 0]));
    saved = storedConfig();
    EXPECT_FALSE(saved->lastSuccessfulFetch);
    EXPECT_EQ(saved->failedFetches.size(), 2u);
}

std::vector<ContractRow> pagingRows() {
    std::vector<ContractRow> rows;
    for (const ContractRow& row : kRows)
        if (row.servePages) rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Connectors, PagingContract, ::testing::ValuesIn(pagingRows()),
                         [](const ::testing::TestParamInfo<ContractRow>& info) { return std::string(info.param.name); });

// What every connector of an outside web service does when the service
// refuses calls (the database connectors talk to the bridge on this machine,
// the Tally ones to a server on the local network).
class CallLimitContract : public ConnectorContract {};

// A 429 ends the run's requests to the service: the run records one entry
// saying when reading goes on and keeps its window to read again; nothing
// goes to the service until its Retry-After has passed, and then the window
// is read.
TEST_P(CallLimitContract, A429PausesTheSourceAndKeepsItsWindow) {
    row().serve(server, {"1", "2"}, 200);
    bool refusing = true;
    server.before = [&refusing](const RecordedRequest&) -> std::optional<ScriptedReply> {
        if (!refusing) return std::nullopt;
        return tooManyRequests("600");
    };
    start();
    const bool atStart = connectorFor(row().system).runsAtStart;
    if (!atStart) {
        clock.set("2024-05-20T10:12:42");
        tick();
    }
    const store::DateTime refusedAt = clock.now();
    EXPECT_EQ(server.requests.size(), 1) << "nothing more goes to a service that refused a call";
    ASSERT_EQ(storedConfig()->failedFetches.size(), 1u);
    const std::string entry = storedConfig()->failedFetches[0];
    EXPECT_NE(entry.find(" Failed! " + std::string(integrationTypeName(row().system)) +
                         ": the service's call limit was reached (127.0.0.1:"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find(" answered 429 Too Many Requests). No request goes to it before " +
                         isoText({refusedAt.micros + 600'000'000LL, false})),
              std::string::npos)
        << entry;
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);
    EXPECT_TRUE(queued().empty());
    const store::DateTime windowStart = localTime("2024-05-20T10:07:00");
    // Where the window is held: in the record, for a source read by a time
    // window, or by days (the day it reads on from, Foodics' business date
    // the day before), so a restart asks it too; else by the schedule.
    const auto heldAt = [this]() -> std::string {
        if (readsTimePoint(connectorFor(row().system).readOn))
            return isoText(storedConfig()->readFrom.value_or(store::DateTime{}));
        if (const auto day = storedConfig()->resumeDay) return *day;
        return isoText(timer->window()->previousScheduledTime);
    };
    const std::string held = heldAt();
    if (storedConfig()->resumeDay)
        EXPECT_EQ(held, row().system == Type::foodics ? "2024-05-19" : "2024-05-20");
    else
        EXPECT_EQ(held, isoText(windowStart));

    // Within the pause a tick sends nothing and adds no entry.
    clock.set(atStart ? "2024-05-20T10:12:42" : "2024-05-20T10:17:42");
    tick();
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_EQ(storedConfig()->failedFetches.size(), 1u);
    EXPECT_EQ(heldAt(), held);

    // After it, the window is read.
    refusing = false;
    clock.t = {refusedAt.micros + 601'000'000LL, false};
    for (int i = 0; i < row().ticksToQueue; ++i) tick();
    EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAre("1", "2"));
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
    EXPECT_EQ(storedConfig()->failedFetches.size(), 1u);
}

std::vector<ContractRow> webServiceRows() {
    std::vector<ContractRow> rows;
    for (const ContractRow& row : kRows)
        if (row.system != Type::odoov13 && row.system != Type::supaware && row.system != Type::tallyPrime &&
            row.system != Type::tallyERP9)
            rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Connectors, CallLimitContract, ::testing::ValuesIn(webServiceRows()),
                         [](const ::testing::TestParamInfo<ContractRow>& info) { return std::string(info.param.name); });

// A 429 part-way through a paged list: the pages read before it are kept
// (queued), the run records its one entry, and the run after the pause reads
// the rest. Zoho Books is left out: its list pages name the invoices, whose
// details the refused service cannot be asked for.
class PagedCallLimitContract : public PagingContract {};

TEST_P(PagedCallLimitContract, A429PartWayKeepsThePagesRead) {
    const std::size_t total = 2 * row().pageSize + 1;
    row().servePages(server, row().pageSize, total);
    int listed = 0;
    server.before = [&](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (!request.path().startsWith(row().pagedPath) || ++listed != 2) return std::nullopt;
        return tooManyRequests("60");
    };
    firstRun();
    EXPECT_EQ(queued().size(), row().pageSize) << "the first page, read before the refusal";
    auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    EXPECT_NE(saved->failedFetches[0].find(" answered 429 Too Many Requests)"), std::string::npos)
        << saved->failedFetches[0];
    EXPECT_FALSE(saved->lastSuccessfulFetch);

    ticks(1);
    EXPECT_EQ(queued().size(), total);
}

std::vector<ContractRow> listedInvoiceRows() {
    std::vector<ContractRow> rows;
    for (const ContractRow& row : pagingRows())
        if (row.system != Type::zohoBook) rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Connectors, PagedCallLimitContract, ::testing::ValuesIn(listedInvoiceRows()),
                         [](const ::testing::TestParamInfo<ContractRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tuvek::testing
