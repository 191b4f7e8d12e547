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
#include "models/accountingCredentials.h"
#include "support/connectors/connectorTestBed.h"

#include <gmock/gmock.h>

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
    // Where a system departs by design: the failure an unauthorized or failing
    // reply records (nullptr: none; the run logs an error entry and reads on),
    // the number an invoice without one is queued under (nullptr: it is left
    // out), and the failure a start with a setting missing records when the
    // system checks its settings at the start itself (nullptr: the engine's).
    const char* unauthorizedFailure = "Unauthorized Access";
    const char* serverErrorFailure = "Internal Server Error";
    const char* unnumberedAs = nullptr;
    const char* missingAtStart = nullptr;
};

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
    for (const auto& n : numbers) orders.push_back(foodicsOrder(std::stoll(n.value_or("0"))));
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

void withTokenAndRevenueCode(ThirdPartyConfig& f) {
    f.integrationApiToken = "api-token";
    f.defaultIntegrationRevenueCode = "R100";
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
void serveZoho(FakeHttpServer& server, const Numbers& numbers, int status) {
    server.enqueue("POST", "/oauth/v2/token", ScriptedReply::json(200, R"({"access_token":"A","refresh_token":"R"})"));
    std::string ids;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string id = std::to_string(i + 1);
        ids += std::string(ids.empty() ? "" : ",") + R"({"invoice_id":")" + id + R"("})";
        const std::string number = numbers[i] ? R"("invoice_number":")" + *numbers[i] + R"(",)" : std::string();
        server.enqueue("GET", QByteArray::fromStdString("/books/v3/invoices/" + id),
                       ScriptedReply::json(status, status == 200 ? QByteArray::fromStdString(
                                                                       R"({"invoice":{)" + number +
                                                                       R"("total":112.5,"discount":0.0,"taxes":[],
                                                                       "created_time":"2024-05-20T09:30:00+0100",
                                                                       "line_items":[{"quantity":1.0,"rate":112.5}]}})")
                                                                 : QByteArray("{}")));
    }
    server.enqueue("GET", "/books/v3/invoices",
                   ScriptedReply::json(200, QByteArray::fromStdString(R"({"invoices":[)" + ids + "]}")));
}

// --- Sage Accounting: an unlogged company look-up, one logged sales-order request.
void serveSage(FakeHttpServer& server, const Numbers& numbers, int status) {
    server.enqueue("GET", "/Company/Get", ScriptedReply::json(200, R"({"Results":[{"ID":1}]})"));
    std::string orders;
    for (const auto& n : numbers)
        orders += std::string(orders.empty() ? "" : ",") + R"({"DocumentNumber":)" +
                  (n ? "\"" + *n + "\"" : std::string("null")) +
                  R"(,"DeliveryDate":"2024-05-20T00:00:00","Modified":"2024-05-20T09:30:00",
                    "Created":"2024-05-20T09:30:00","Date":"2024-05-20T00:00:00","Total":112.5,"Tax":12.5,
                    "Lines":[{"TaxTypeId":1,"Description":"d","Quantity":1,"UnitCost":112.5,"Tax":12.5}]})";
    server.enqueue("GET", "/SalesOrder/Get",
                   answer(status, Json::parse(R"({"Results":[)" + orders + "]}")));
}

// --- QuickBooks Online and Xero: credentials stored by an earlier sign-in and
// not yet expired, so a run signs in without the browser; one logged request
// for the window's invoices.
const store::DateTime kNotExpired{localTime("2024-05-21T00:00:00").micros, false};

void storeQuickBookCredentials(const FakeHttpServer& server, store::Store& store) {
    auto record = std::make_shared<QuickBookCredentials>();
    record->credentials.accessToken = "A0";
    record->credentials.refreshToken = "R0";
    record->credentials.tokenEndpoint = server.baseUrl().toStdString() + "/oauth2/v1/tokens/bearer";
    record->credentials.expiration = kNotExpired;
    store.openBox("QuickBookCred").put("QuickBook", store::Value(std::move(record)));
}

void serveQuickBook(FakeHttpServer& server, const Numbers& numbers, int status) {
    std::string invoices;
    for (const auto& n : numbers)
        invoices += std::string(invoices.empty() ? "" : ",") + R"({"DocNumber":)" +
                    (n ? "\"" + *n + "\"" : std::string("null")) +
                    R"(,"CustomField":[],"LinkedTxn":[],"TotalAmt":112.5,"TxnTaxDetail":{},
                       "MetaData":{"CreateTime":"2024-05-20T09:30:00"},
                       "Line":[{"Id":"1","LinkedTxn":[],
                                "SalesItemLineDetail":{"UnitPrice":112.5,"Qty":1,"TaxCodeRef":{"value":"NON"}}}]})";
    server.enqueue("POST", "/v3/company/company-1/query",
                   answer(status, Json::parse(R"({"QueryResponse":{"Invoice":[)" + invoices + "]}}")));
}

void storeXeroCredentials(const FakeHttpServer& server, store::Store& store) {
    auto record = std::make_shared<XeroCredentials>();
    record->credData.accessToken = "XA0";
    record->credData.refreshToken = "XR0";
    record->credData.tenantId = "tenant-1";
    record->credData.tokenEndpoint = server.baseUrl().toStdString() + "/connect/token";
    record->credData.expiration = kNotExpired;
    store.openBox("XeroCredentials").put("XeroCredentials", store::Value(std::move(record)));
}

void serveXero(FakeHttpServer& server, const Numbers& numbers, int status) {
    std::string invoices;
    for (const auto& n : numbers)
        invoices += std::string(invoices.empty() ? "" : ",") + R"({"InvoiceNumber":)" +
                    (n ? "\"" + *n + "\"" : std::string("null")) +
                    R"(,"Total":112.5,"Date":"/Date(1716192000000+0000)/",
                       "LineItems":[{"UnitAmount":112.5,"Quantity":1.0,"Item":{"ItemID":"i"}}]})";
    server.enqueue("GET", "/api.xro/2.0/Invoices", answer(status, Json::parse(R"({"Invoices":[)" + invoices + "]}")));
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
            .serverErrorFailure = "The reply has no ENVELOPE.",
            .unnumberedAs = "null"};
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

void withDatabase(ThirdPartyConfig& f) {
    f.integrationKey = "user";
    f.integrationSecret = "password";
    f.integrationApiVersion = "db";
    f.integrationClientId = "5432";
    f.defaultIntegrationRevenueCode = "R1";
}

const ContractRow kRows[] = {
    {.name = "eposV4",
     .system = Type::eposV4,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationApiVersion = "/v4";
             f.integrationApiToken = "dXNlcjpwYXNz";
         },
     .serve = &serveEpos,
     .unnumberedAs = "null"},
    {.name = "oraclePMS",
     .system = Type::oraclePMS,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationClientId = "client";
             f.integrationSecret = "secret";
             f.integrationInterfaceId = "iface";
             f.integrationInterfaceKey = "iface-key";
             f.integrationHotelId = "H1";
             f.integrationAppKey = "app-key";
             f.defaultIntegrationRevenueCode = "R1";
             f.integrationTokenUrl = *f.integrationBaseUrl + "/oauth/v1/tokens";
             f.integrationTokenAppKey = "token-app-key";
             f.integrationUserName = "account";
             f.integrationPassword = "password";
         },
     .serve = &serveOracle,
     .unnumberedAs = "null"},
    {.name = "foodics",
     .system = Type::foodics,
     .complete = &withTokenAndRevenueCode,
     .serve = &serveFoodics,
     .unnumberedAs = "0"},
    {.name = "getfoodcourt",
     .system = Type::getfoodcourt,
     .complete = &withTokenAndRevenueCode,
     .serve = &serveGetFood},
    {.name = "loyverse",
     .system = Type::loyverse,
     .complete = [](ThirdPartyConfig& f) { f.integrationApiToken = "api-token"; },
     .serve = &serveLoyverse},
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
     .unnumberedAs = "null"},
    {.name = "sageAccounting",
     .system = Type::sageAccounting,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationKey = "user";
             f.integrationSecret = "password";
             f.integrationApiVersion = "api-key";
             f.defaultIntegrationRevenueCode = "R1";
         },
     .serve = &serveSage},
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
     .arrange = &storeQuickBookCredentials,
     // The reply is read whatever its status.
     .unauthorizedFailure = "The QuickBooks reply holds no QueryResponse.",
     .serverErrorFailure = "The QuickBooks reply holds no QueryResponse.",
     .unnumberedAs = "null"},
    {.name = "xero",
     .system = Type::xero,
     .complete =
         [](ThirdPartyConfig& f) {
             f.integrationKey = "x-client";
             f.integrationSecret = "x-secret";
             f.defaultIntegrationRevenueCode = "R1";
         },
     .serve = &serveXero,
     .arrange = &storeXeroCredentials,
     .unauthorizedFailure = nullptr,
     .serverErrorFailure = nullptr,
     .unnumberedAs = "null",
     .missingAtStart = "Xero needs the API base URL, the key, the secret, the default revenue code and the page."},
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
    void start(std::shared_ptr<ThirdPartyConfig> config = nullptr) {
        if (!config) config = configure(completeForm());
        ThirdPartyIntegration(services, std::move(config)).start();
        ASSERT_TRUE(periodic->isActive());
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
    EXPECT_EQ(saved->lastSuccessfulFetch, clock.now());
    EXPECT_TRUE(saved->failedFetches.empty());
}

// A record that reads but cannot be queued takes none of the others with it:
// it is left out with one entry naming the source, the record and why, and
// the run has read its window.
TEST_P(ConnectorContract, AnInvoiceWithoutANumber) {
    row().serve(server, {std::nullopt, "7"}, 200);
    start();
    ticks(row().ticksToQueue);
    const auto saved = storedConfig();
    EXPECT_EQ(saved->lastSuccessfulFetch, clock.now());
    if (row().unnumberedAs) {
        EXPECT_THAT(queuedNumbers(), ::testing::UnorderedElementsAre(row().unnumberedAs, "7"));
        EXPECT_TRUE(errorEntries().empty());
        return;
    }
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"7"});
    // One entry for each run that read the record: the run a system makes at
    // its start reads the first tick's window too.
    const std::size_t reads = connectorFor(row().system).runsAtStart ? 2 : 1;
    const auto errors = errorEntries();
    ASSERT_EQ(errors.size(), reads);
    ASSERT_EQ(saved->failedFetches.size(), reads);
    for (std::size_t i = 0; i < reads; ++i) {
        const std::string& entry = saved->failedFetches[i];
        EXPECT_NE(entry.find(" Failed! " + std::string(integrationTypeName(row().system)) + ": invoice 1 of "),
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

}  // namespace
}  // namespace tuvek::testing
