/*
 * Runs the supaware connector against a scripted SQL bridge and checks what it posts, queues as
 * invoices, logs and stores in the configuration. A run goes from the connect request to the
 * receipt query, then to one line query per RefNo, and ends in queued invoices. Other cases skip
 * the network: they feed rows through readLines and the transform, or call the table name check
 * and the query builders directly. Configuration, clock and bridge address live in the shared test
 * bed, so a case sets each of them before the step that reads it.
 */
#include "bridgeFixtures.h"
#include "support/connectors/connectorTestBed.h"
#include "support/connectors/taxesAre.h"
#include "support/qt/eventually.h"
#include "text/isoTime.h"
#include "integration/connectors/supaware/main.h"
#include "integration/connectors/supaware/supawareTransformService.h"
#include "integration/connectors/supaware/supawareTransportService.h"

#include <QCoro/QCoroTask>
#include <QTcpServer>
#include <QTest>

#include <cmath>

namespace tuvek::testing {
namespace {

using supaware::SupawareItem;
using supaware::SupawareModel;
using supaware::SupawareTransformSerivce;

// The form and the log check share this constant, so the search for a leaked password looks for
// the very text the run was given.
constexpr const char* kPassword = "sa-Secret-7";

Json receipt(const std::string& refNo) { return {{"Post_Date", "2024-05-20T09:30:00Z"}, {"RefNo", refNo}}; }

// The columns are taken as Json rather than text so that a case can pass a number where text is
// expected, or an empty text, which is how a NULL arrives.
Json line(Json qty, Json unitprice, Json discount = "0") {
    return {{"Item_desc", "Cola 50cl"}, {"SerialNo", 1},    {"discount", std::move(discount)},
            {"prcode", "COLA"},         {"qty", std::move(qty)}, {"unitprice", std::move(unitprice)}};
}

class SupawareTest : public ConnectorTestBed {
protected:
    ThirdPartyConfig supawareForm(const std::string& table = "dbo.Sales") const {
        // The general fields carry the SQL settings: integrationKey becomes userName,
        // integrationSecret password, integrationBaseUrl host, integrationApiVersion db and
        // integrationClientId port, while integrationCompanyId is the table named after FROM.
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::supaware);
        f.integrationKey = "sa";
        f.integrationSecret = kPassword;
        f.integrationBaseUrl = "sql.example";
        f.integrationApiVersion = "Shop";
        f.integrationCompanyId = table;
        f.integrationClientId = "1433";
        f.defaultIntegrationRevenueCode = "R1";
        return f;
    }
    // Receipts of the window; lines by RefNo.
    void serveReceipts(std::vector<Json> receipts, std::map<std::string, ScriptedReply> lines) {
        // Rows and replies are captured by value because the server calls this after serveReceipts
        // has returned. The dates in the query are not applied: the same receipts come back for
        // any window.
        serveBridge(server, [receipts, lines](const std::string& query, const Json& args) {
            if (query.starts_with("SELECT RefNo")) return bridgeRows(receipts);
            if (query.starts_with("SELECT SerialNo") && args.size() == 1 && args[0].is_string() &&
                lines.count(args[0].get<std::string>()))
                return lines.at(args[0].get<std::string>());
            // Refusing everything else makes a changed query text or an unknown RefNo fail the run
            // instead of looking like an empty result.
            return bridgeRefusal("unexpected query");
        });
    }
    // Goes from raw rows to invoices without server or queue. All rows belong to the single
    // receipt R-1, so the cases look at element 0 of the result.
    std::vector<Invoice> convert(const std::vector<Json>& lineRows, TransformSettings settings) const {
        SupawareModel r;
        r.refNo = "R-1";
        r.lines = supaware::readLines(lineRows);
        return SupawareTransformSerivce(std::move(settings)).toInvoiceData({r}, clock.now());
    }
};

TEST_F(SupawareTest, ConnectAndQueryBodiesAndWhatIsLogged) {
    serveReceipts({receipt("R-1")}, {{"R-1", bridgeRows({line("2", 112.5)})}});
    runOnce(supawareForm());

    const auto connects = server.requestsTo("/api/v1/connect");
    ASSERT_EQ(connects.size(), 1);
    // The bodies are compared byte for byte, so the order of the keys counts too. The port is text
    // in the configuration but goes out as a number.
    EXPECT_EQ(connects[0].body, QByteArray(R"({"host":"sql.example","port":1433,"db":"Shop","userName":"sa",)"
                                           R"("password":"sa-Secret-7","databaseType":"mssql"})"));
    EXPECT_EQ(connects[0].header("Content-Type"), "application/json");

    const auto executes = server.requestsTo("/api/v1/execute");
    ASSERT_EQ(executes.size(), 2);
    // The window ends at the clock's 10:12:42 cut to the minute, and starts at 10:07 less the two
    // hours of look-back, which gives 08:07.
    EXPECT_EQ(
        executes[0].body,
        QByteArray(
            R"({"query":"SELECT RefNo, MAX(Post_Date) AS Post_Date FROM dbo.Sales WHERE Post_Date >= @p1 )"
            R"(AND Post_Date <= @p2 GROUP BY RefNo","args":["2024-05-20T08:07:00.000","2024-05-20T10:12:00.000"]})"));
    EXPECT_EQ(executes[1].body, QByteArray(R"({"query":"SELECT SerialNo, prcode, Item_desc, qty, unitprice, discount )"
                                           R"(FROM dbo.Sales WHERE RefNo = @p1","args":["R-1"]})"));

    const auto rows = requestRows();
    // Connect and two queries leave a single row, the one of the line query, so the connect body
    // with its password is not what the row shows.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0]->requestBody.value_or("").find("SELECT SerialNo"), std::string::npos);
    for (const auto& e : errorEntries()) EXPECT_EQ(e.find(kPassword), std::string::npos);

    const auto invoices = queued();
    ASSERT_EQ(invoices.size(), 1u);
    EXPECT_EQ(invoices[0]->invoiceNumber, "R-1");
    EXPECT_EQ(invoices[0]->total.amountTaxIncluded, 225.0);
    EXPECT_EQ(invoices[0]->createdAt, *parseIsoDateTime("2024-05-20T09:30:00Z"));
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
}

// A look-back (2 h) before it, as every window start.
TEST_F(SupawareTest, TheWindowStartsAtTheMinuteOfTheLastSuccessInLocalTime) {
    serveReceipts({}, {});
    auto config = configure(supawareForm());
    // The last success has to be in the store before startFromStore, and the clock has to be moved
    // before the tick that takes it as the window's end. 07:15:37.25 is cut to 07:15, and two
    // hours of look-back make it 05:15.
    services->configs.updateLastSuccessfulFetch(config, localTime("2024-05-20T07:15:37.25"));
    ASSERT_TRUE(startFromStore());
    clock.set("2024-05-20T10:12:42");
    tick();
    const auto executes = server.requestsTo("/api/v1/execute");
    ASSERT_EQ(executes.size(), 1);
    EXPECT_EQ(bodyOf(executes[0])["args"], Json::array({"2024-05-20T05:15:00.000", "2024-05-20T10:12:00.000"}));
}

// A table name cannot be bound as an argument the way @p1 is, so it becomes part of the SQL text
// and has to pass this check. Up to three parts separated by dots are accepted, none of them
// empty. Brackets admit spaces, dots and semicolons within a part, but they must be closed, hold
// something and contain no doubled closing bracket. Outside them quotes, spaces and non-ASCII
// letters are refused.
TEST_F(SupawareTest, TableNames) {
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"Sales", true},
        {"dbo.Sales", true},
        {"a.b.c", true},
        {"Sales_2024", true},
        {"[my db].[dbo].[Sales Table]", true},
        {"[my.db].dbo.Sales", true},
        {"[Sales; DROP TABLE x--]", true},  // inside brackets it is only a name
        {"a.b.c.d", false},
        {"Sales;DROP TABLE Sales", false},
        {"Sales'x", false},
        {"dbo .Sales", false},
        {"dbo..Sales", false},
        {".Sales", false},
        {"Sales.", false},
        {"[a]]b]", false},
        {"[a", false},
        {"[]", false},
        {"Sales--", false},
        {"Sales\"", false},
        {"Sälës", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(supaware::isSafeTableName(c.name), c.accepted) << c.name;
}

TEST_F(SupawareTest, ARefusedTableNameSendsNothing) {
    serveReceipts({receipt("R-1")}, {{"R-1", bridgeRows({line("1", "10")})}});
    runOnce(supawareForm("Sales; DELETE FROM Sales"));
    // Not even the connect request goes out, and the refusal is not stored as a failed fetch.
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
    // The query builders check the name themselves, so a caller that skips isSafeTableName still
    // gets no query.
    EXPECT_THROW(supaware::receiptQuery("Sales'--"), std::invalid_argument);
    EXPECT_THROW(supaware::lineQueryText("a.b.c.d"), std::invalid_argument);
}

// Works one line through by hand: 2 × 112.5 = 225 with tax, 225 / 1.125 = 200 without, leaving 25
// of tax. The standard case has both rates at 0 and still gets the 25, so this part does not come
// from the configured rates. Its line carries a zero CONSUMPTIONTAX while the total lists no
// taxes.
TEST_F(SupawareTest, GoldenConversion) {
    const auto standard = convert({line("2", 112.5)}, TransformSettings{"", TaxBreakUpTypes::standard, 0, 0});
    ASSERT_EQ(standard.size(), 1u);
    const Invoice& s = standard[0];
    EXPECT_EQ(s.total.amountTaxIncluded, 225.0);
    EXPECT_EQ(s.total.taxAmount, 25.0);
    EXPECT_EQ(s.total.amountTaxExcluded, 200.0);
    EXPECT_TRUE(s.total.taxes.empty());
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_EQ(s.items[0].id, "1");
    EXPECT_EQ(s.items[0].name, "COLA");
    EXPECT_EQ(s.items[0].description, "Cola 50cl");
    EXPECT_EQ(s.items[0].quantity, 2);
    EXPECT_EQ(s.items[0].taxAmount, 25.0);
    EXPECT_EQ(s.items[0].price, 100.0);
    EXPECT_EQ(s.items[0].finalPrice, 225.0);
    EXPECT_EQ(s.items[0].unitPrice, 112.5);
    // The settings hold an empty revenue code, so the connector's own default is used; the
    // composite case below shows a configured one winning.
    EXPECT_EQ(s.items[0].revenueCode, "4010041");
    ASSERT_EQ(s.items[0].taxes.size(), 1u);
    EXPECT_EQ(s.items[0].taxes[0].taxCode, "CONSUMPTIONTAX");
    EXPECT_EQ(s.items[0].taxes[0].amount, 0.0);

    // The rates apply to the 200 without tax: 7.5 % is 15 and 5 % is 10. On the line these are
    // divided by the quantity of 2, giving 7.5 and 5, which equal the rates only because one unit
    // costs 100 without tax.
    const auto composite = convert({line("2", "112.5")}, TransformSettings{"R7", TaxBreakUpTypes::composite, 7.5, 5});
    const Invoice& c = composite[0];
    ASSERT_THAT(c.total.taxes, taxesAre({{"VAT", 15.0}, {"CONSUMPTIONTAX", 10.0}}));
    // Per unit on the line.
    ASSERT_EQ(c.items[0].taxes.size(), 2u);
    EXPECT_EQ(c.items[0].taxes[0].amount, 7.5);
    EXPECT_EQ(c.items[0].taxes[1].amount, 5.0);
    EXPECT_EQ(c.items[0].revenueCode, "R7");
}

TEST_F(SupawareTest, ReadingTheLines) {
    Json noCode = line("1", "10");
    noCode.erase("prcode");
    Json nullCode = line("1", "10");
    nullCode["prcode"] = nullptr;
    Json emptyCode = line("1", "10");
    emptyCode["prcode"] = "";
    const auto invoices = convert({line("1.2", "10", "0.5"), noCode, nullCode, emptyCode},
                                  TransformSettings{"R1", TaxBreakUpTypes::standard, 0, 0});
    const auto& items = invoices[0].items;
    ASSERT_EQ(items.size(), 4u);
    // A fractional quantity is rounded up, so 1.2 counts as 2.
    EXPECT_EQ(items[0].quantity, 2);
    EXPECT_EQ(items[0].discount, 1.0);
    // A missing or NULL prcode gets a numbered name, but an empty text is kept as it is. The
    // number is not the SerialNo, which is 1 on all four lines.
    EXPECT_EQ(items[1].name, "Item 1");
    EXPECT_EQ(items[2].name, "Item 2");
    EXPECT_EQ(items[3].name, "");
    EXPECT_EQ(invoices[0].total.discount, 1.0);

    // Quantity and discount must be text and may be empty, and a missing quantity is accepted as
    // well. The unit price is stricter about absence, since a line without a price cannot be
    // billed, but the other tests show that it may be a number.
    const struct {
        const char* name;
        Json row;
        const char* member;  // nullptr: readable
    } cases[] = {
        {"qty as a JSON number", line(2, "10"), "data[0].qty"},
        {"discount as a JSON number", line("1", "10", 1), "data[0].discount"},
        {"qty not a number", line("two", "10"), "data[0].qty"},
        {"unitprice NULL", line("1", ""), "data[0].unitprice"},
        {"unitprice missing", [] { Json r = line("1", "10"); r.erase("unitprice"); return r; }(), "data[0].unitprice"},
        {"qty NULL", line("", "10"), nullptr},
        {"discount NULL", line("1", "10", ""), nullptr},
        {"qty missing", [] { Json r = line("1", "10"); r.erase("qty"); return r; }(), nullptr},
    };
    for (const auto& c : cases) {
        try {
            supaware::readLines({c.row});
            // Reached only when readLines did not throw, so a case that names a member fails here.
            EXPECT_EQ(c.member, nullptr) << c.name << ": read";
        } catch (const std::exception& e) {
            // Stops before the next line, which would otherwise search for a null pointer.
            ASSERT_NE(c.member, nullptr) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.member), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// A NULL quantity is 0, not a lost receipt, and a quantity of 0 owes nothing unreadable.
TEST_F(SupawareTest, ANullQuantityIsZeroAndStaysFinite) {
    serveReceipts({receipt("R-1")}, {{"R-1", bridgeRows({line("", "50", ""), line("1", "112.5")})}});
    runOnce(supawareForm());
    const auto invoices = queued();
    ASSERT_EQ(invoices.size(), 1u);
    const Invoice& i = *invoices[0];
    ASSERT_EQ(i.items.size(), 2u);
    EXPECT_EQ(i.items[0].quantity, 0);
    // With nothing sold there is no tax to take off per unit, so the price stays at the full 50
    // instead of falling to 50 / 1.125.
    EXPECT_EQ(i.items[0].price, 50.0);
    EXPECT_EQ(i.items[0].taxAmount, 0.0);
    EXPECT_EQ(i.items[0].finalPrice, 0.0);
    EXPECT_EQ(i.total.amountTaxIncluded, 112.5);
    // A share per unit divides by the quantity; 0 / 0 would be NaN, which isfinite catches.
    const auto composite = convert({line("0", "50")}, TransformSettings{"R1", TaxBreakUpTypes::composite, 7.5, 5});
    for (const auto& tax : composite[0].items[0].taxes) EXPECT_TRUE(std::isfinite(tax.amount)) << tax.taxCode;
    EXPECT_TRUE(std::isfinite(composite[0].items[0].price));
}

TEST_F(SupawareTest, ALineReplyWithoutRowsGivesAnInvoiceWithoutLines) {
    serveReceipts({receipt("R-1")}, {{"R-1", bridgeRows({})}});
    runOnce(supawareForm());
    const auto invoices = queued();
    ASSERT_EQ(invoices.size(), 1u);
    EXPECT_TRUE(invoices[0]->items.empty());
    EXPECT_EQ(invoices[0]->total.amountTaxIncluded, 0.0);
}

TEST_F(SupawareTest, AnUnreadableLineFailsItsReceiptOnly) {
    // R-1 has its quantity as a JSON number, which readLines refuses. The run goes on to R-2 and
    // keeps the member's path in the stored failure.
    serveReceipts({receipt("R-1"), receipt("R-2")},
                  {{"R-1", bridgeRows({line(2, "10")})}, {"R-2", bridgeRows({line("1", "10")})}});
    runOnce(supawareForm());
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0]->invoiceNumber, "R-2");
    const auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    EXPECT_NE(saved->failedFetches[0].find("data[0].qty"), std::string::npos) << saved->failedFetches[0];
}

TEST_F(SupawareTest, AReceiptWhoseRefNoIsNotTextIsLeftOut) {
    Json bad = receipt("R-2");
    bad["RefNo"] = 2;
    serveReceipts({receipt("R-1"), bad}, {{"R-1", bridgeRows({line("1", "10")})}});
    runOnce(supawareForm());
    EXPECT_EQ(server.requestsTo("/api/v1/execute").size(), 2);  // one line query, for "R-1"
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"R-1"});
    ASSERT_EQ(storedConfig()->failedFetches.size(), 1u);
    // The record is counted from 1 and the JSON path from 0, so "record 2" and "data[1]" mean the
    // same receipt.
    EXPECT_NE(storedConfig()->failedFetches[0].find("supaware: record 2 of 2 was left out: Wrong type for \"data[1].RefNo\""),
              std::string::npos)
        << storedConfig()->failedFetches[0];
}

TEST_F(SupawareTest, AnUnreachableBridgeIsAFailedFetch) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port has to be read while the server still listens, because serverPort() gives 0 after
    // close().
    const quint16 port = closed.serverPort();
    closed.close();
    services->bridgeAddress = "http://127.0.0.1:" + std::to_string(port);
    runOnce(supawareForm());
    const auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    EXPECT_EQ(saved->failedFetches[0], "2024-05-20T10:12:42.000 Failed! the database bridge is not reachable on port " +
                                           std::to_string(port));
}

TEST_F(SupawareTest, TheConnectionTest) {
    auto config = configure(supawareForm());
    server.enqueue("POST", "/api/v1/connect", ScriptedReply::json(200, R"({"connected":true,"message":"success"})"));
    std::optional<bool> result;
    // The coroutine takes its values as parameters, which are copied into its frame. Captures
    // would die with this temporary lambda at the end of the statement, while the coroutine may
    // still be waiting for the reply.
    [](ServicesPtr s, std::shared_ptr<ThirdPartyConfig> c, std::optional<bool>& out) -> QCoro::Task<void> {
        out = co_await supaware::createSqlConnection(std::move(s), std::move(c));
    }(services, config, result);
    ASSERT_TRUE(eventually([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_TRUE(requestRows().empty());
}

}  // namespace
}  // namespace tuvek::testing
