/*
 * Drives the Odoo connector against a scripted database bridge. A run first posts the connection
 * settings to /api/v1/connect, then asks /api/v1/execute for the orders of its window, then once
 * per readable order for its lines. The tests check the request bodies, what reaches the queue,
 * and what the stored config keeps, since the last recorded success decides where the next window
 * starts. Others call the readers and the transform service directly with rows or orders built by
 * hand. Local time is one hour ahead of UTC.
 */
#include "bridgeFixtures.h"
#include "sourceFixtures.h"
#include "support/connectors/connectorTestBed.h"
#include "support/connectors/taxesAre.h"
#include "support/qt/eventually.h"
#include "text/isoTime.h"
#include "integration/connectors/odoo/main.h"
#include "integration/connectors/odoo/odooTransformService.h"
#include "integration/connectors/odoo/odooTransportService.h"

#include <QCoro/QCoroTask>
#include <QTcpServer>
#include <QTest>

#include <cmath>

namespace tuvek::testing {
namespace {

using odoo::OdooInvoice;
using odoo::OdooItems;
using odoo::OdooTransformSerivce;

// A text that occurs nowhere else in the fixtures, so finding it in anything stored can only mean
// that the password was written there.
constexpr const char* kPassword = "pw-Secret-9";

// The bridge's rows hold numbers as text, the id and the total included, so the reader has to
// parse them. The total is a text here too, which lets a test pass one that is no number.
Json order(const std::string& id, const std::string& reference, const std::string& total = "112.50") {
    return {{"amount_total", total}, {"create_date", "2024-05-20T09:30:00Z"}, {"id", id}, {"pos_reference", reference}};
}

// Price, quantity and discount are texts as well. price_subtotal is "0" throughout, so a
// conversion that relied on it would yield lines worth nothing.
Json line(const std::string& id, const std::string& name, const std::string& price, const std::string& qty) {
    return {{"discount", "0.0"}, {"full_product_name", name}, {"id", id},
            {"price_subtotal", "0"}, {"price_unit", price}, {"qty", qty}};
}

class OdooTest : public ConnectorTestBed {
protected:
    // The general form fields carry database settings here: the base URL is the host, the API
    // version the database name, the client id the port and the key the user name. The connect
    // body in the first test shows where each one ends up.
    ThirdPartyConfig odooForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::odoov13);
        f.integrationKey = "odoo";
        f.integrationSecret = kPassword;
        f.integrationBaseUrl = "db.example";
        f.integrationApiVersion = "odoo13";
        f.integrationClientId = "5432";
        f.defaultIntegrationRevenueCode = "R1";
        return f;
    }
    // Orders by reference; lines by order id.
    void serveOrders(std::vector<Json> orders, std::map<std::int64_t, ScriptedReply> lines) {
        // Both containers are captured by copy, because the handler is called during later runs,
        // when the arguments of this call are gone.
        serveBridge(server, [orders, lines](const std::string& query, const Json& args) {
            if (query == odoo::kOrderQuery) return bridgeRows(orders);
            // The size and the key are checked before the lookup, so a line query for an order
            // without scripted lines is refused below. The test then sees a failed fetch and not
            // an exception inside the server.
            if (query == odoo::kLineQuery && args.size() == 1 && lines.count(args[0].get<std::int64_t>()))
                return lines.at(args[0].get<std::int64_t>());
            return bridgeRefusal("unexpected query");
        });
    }
    // Looks through the error entries, every text field of the request log and the failed fetches
    // of the stored config. A config must have been stored before this is called.
    bool anywhereStored(const std::string& needle) const {
        for (const auto& e : errorEntries())
            if (e.find(needle) != std::string::npos) return true;
        for (const auto& r : requestRows()) {
            for (const auto* field : {&r->title, &r->method, &r->url, &r->requestBody, &r->responseBody, &r->headers})
                if (field->value_or("").find(needle) != std::string::npos) return true;
        }
        for (const auto& f : storedConfig()->failedFetches)
            if (f.find(needle) != std::string::npos) return true;
        return false;
    }
};

// The bodies are compared as bytes, so the order of the members and the number kinds count too:
// the port is sent as the number 5432 although the form holds it as text.
TEST_F(OdooTest, ConnectAndQueryBodiesAndWhatIsLogged) {
    serveOrders({order("1", "Order 0001")}, {{1, bridgeRows({line("7", "Coffee", "112.5", "1.0")})}});
    runOnce(odooForm());

    const auto connects = server.requestsTo("/api/v1/connect");
    ASSERT_EQ(connects.size(), 1);
    EXPECT_EQ(connects[0].body, QByteArray(R"({"host":"db.example","port":5432,"db":"odoo13","userName":"odoo",)"
                                           R"("password":"pw-Secret-9","databaseType":"postgres",)"
                                           R"("params":"?sslmode=disable"})"));
    EXPECT_EQ(connects[0].header("Content-Type"), "application/json");

    const auto executes = server.requestsTo("/api/v1/execute");
    // One order query and one line query. The order id arrives as the text "1" and goes out as the
    // number 1.
    ASSERT_EQ(executes.size(), 2);
    EXPECT_EQ(executes[0].body, QByteArray(R"({"query":"SELECT id, pos_reference, amount_total, create_date FROM )"
                                           R"(public.pos_order WHERE create_date >= $1 AND create_date <= $2",)"
                                           R"("args":["2024-05-20T07:07:00.000Z","2024-05-20T09:12:00.000Z"]})"));
    EXPECT_EQ(executes[1].body, QByteArray(R"({"query":"SELECT id, full_product_name, price_unit, qty, )"
                                           R"(price_subtotal, discount FROM public.pos_order_line WHERE order_id = $1",)"
                                           R"("args":[1]})"));
    EXPECT_EQ(executes[1].header("Content-Type"), "application/json");

    // Only the line fetch is request-logged.
    const auto rows = requestRows();
    // The connect body holds the password, so a log row for that request would store it. The check
    // at the end of the test covers this along with the error entries and the failed fetches.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]->url.value_or("").ends_with("/api/v1/execute"));
    EXPECT_NE(rows[0]->requestBody.value_or("").find("pos_order_line"), std::string::npos);

    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"Order 0001"});
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
    EXPECT_FALSE(anywhereStored(kPassword));
}

// Covers the two ways a window gets its start: a custom date, which sets both ends to that local
// day, and a recorded success, which moves the start only.
TEST_F(OdooTest, WindowFromTheLastSuccessAndFromACustomDay) {
    serveOrders({}, {});
    ThirdPartyConfig custom = odooForm();
    custom.customDate = localTime("2024-05-01T00:00:00");
    runOnce(custom);
    auto executes = server.requestsTo("/api/v1/execute");
    ASSERT_EQ(executes.size(), 1);
    EXPECT_EQ(bodyOf(executes[0])["args"], Json::array({"2024-04-30T23:00:00.000Z", "2024-05-01T23:00:00.000Z"}));

    // A recorded success replaces the start by its minute in UTC, without a
    // zone letter, a look-back (2 h) earlier as every start is. The schedule
    // started at 10:12 fires half an hour on: its window reaches 10:47.
    auto config = configure(odooForm());
    config->readFrom.reset();  // a record kept before the point was (a save of the same source keeps it)
    // 10:42:37.5 local is 09:42:37.5 in UTC; cut to the minute and moved back two hours it gives
    // 07:42:00.000.
    services->configs.updateLastSuccessfulFetch(config, localTime("2024-05-20T10:42:37.5"));
    ASSERT_TRUE(startFromStore());
    clock.set("2024-05-20T10:47:42");
    tick();
    executes = server.requestsTo("/api/v1/execute");
    // The server still holds the request of the custom day, so the new one is the second.
    ASSERT_EQ(executes.size(), 2);
    EXPECT_EQ(bodyOf(executes[1])["args"], Json::array({"2024-05-20T07:42:00.000", "2024-05-20T09:47:00.000Z"}));
}

// The totals and line amounts are compared exactly, so the sample values are chosen to come out
// without rounding: 112.5 splits into 100 and 12.5.
TEST_F(OdooTest, GoldenConversion) {
    OdooInvoice o;
    o.id = 1;
    o.posReference = "Order 0001";
    o.createDate = *parseIsoDateTime("2024-01-31T10:15:00Z");
    o.amountTotal = 112.5;
    // The members are id, name, quantity, unit price and discount. The four lines cover a
    // fractional quantity, a missing name, an empty name and a quantity of 0, with the two unnamed
    // lines kept apart to show how they are numbered.
    o.lines = {OdooItems{7, "Coffee", 1.2, 56.25, 2.0}, OdooItems{8, std::nullopt, 1, 10, 0.5},
               OdooItems{9, "", 0, 30, 0}, OdooItems{10, std::nullopt, 1, 10, 0}};

    const auto standard = OdooTransformSerivce(TransformSettings{"", TaxBreakUpTypes::standard, 0, 0}).toInvoiceData({o});
    ASSERT_EQ(standard.size(), 1u);
    const Invoice& s = standard[0];
    EXPECT_EQ(s.invoiceNumber, "Order 0001");
    // The order's total includes tax, and the tax is a ninth of it: 112.5 / 9 = 12.5, or 12.5 % on
    // the net 100.
    EXPECT_EQ(s.total.taxAmount, 12.5);
    EXPECT_EQ(s.total.amountTaxExcluded, 100.0);
    EXPECT_EQ(s.total.amountTaxIncluded, 112.5);
    // The sum of the discounts of the lines, 2.0 + 0.5. The total above isn't reduced by it.
    EXPECT_EQ(s.total.discount, 2.5);
    // In the standard break-up the order's total lists no taxes, while each line below still
    // carries a consumption tax of 0.
    EXPECT_TRUE(s.total.taxes.empty());
    EXPECT_EQ(s.createdAt, *parseIsoDateTime("2024-01-31T10:15:00Z"));
    EXPECT_EQ(s.billedTo.name, "");
    ASSERT_EQ(s.items.size(), 4u);
    // qty 1.2 counts as 2: gross 112.5, tax 12.5.
    EXPECT_EQ(s.items[0].quantity, 2);
    EXPECT_EQ(s.items[0].finalPrice, 112.5);
    EXPECT_EQ(s.items[0].taxAmount, 12.5);
    // The price covers the whole line without tax, 112.5 - 12.5, and not a single unit.
    EXPECT_EQ(s.items[0].price, 100.0);
    EXPECT_EQ(s.items[0].unitPrice, 56.25);
    EXPECT_EQ(s.items[0].id, "7");
    EXPECT_EQ(s.items[0].name, "Coffee");
    EXPECT_EQ(s.items[0].description, "Coffee");
    // An empty revenue code falls back.
    EXPECT_EQ(s.items[0].revenueCode, "4010041");
    // Unnamed lines count on; an empty name stays empty.
    EXPECT_EQ(s.items[1].name, "Item 1");
    EXPECT_EQ(s.items[1].description, "");
    EXPECT_EQ(s.items[2].name, "");
    EXPECT_EQ(s.items[3].name, "Item 2");
    // Quantity 0: nothing divided, nothing owed.
    EXPECT_EQ(s.items[2].finalPrice, 0.0);
    EXPECT_EQ(s.items[2].price, 0.0);
    for (const auto& item : s.items) {
        ASSERT_EQ(item.taxes.size(), 1u);
        EXPECT_EQ(item.taxes[0].taxCode, "CONSUMPTIONTAX");
        EXPECT_EQ(item.taxes[0].amount, 0.0);
        EXPECT_EQ(item.taxes[0].taxRate, 0.0);
    }

    const auto composite =
        OdooTransformSerivce(TransformSettings{"R9", TaxBreakUpTypes::composite, 7.5, 5}).toInvoiceData({o});
    const Invoice& c = composite[0];
    // The rates apply to the net amount: 7.5 % of 100 is 7.5 and 5 % is 5. Together they make up
    // the 12.5 of tax in the total.
    ASSERT_THAT(c.total.taxes, taxesAre({{"VAT", 7.5, 7.5}, {"CONSUMPTIONTAX", 5.0}}));
    ASSERT_EQ(c.items[0].taxes.size(), 2u);
    EXPECT_EQ(c.items[0].taxes[0].amount, 7.5);
    EXPECT_EQ(c.items[0].taxes[1].amount, 5.0);
    EXPECT_EQ(c.items[0].revenueCode, "R9");
    // The lines of quantity 0 are converted as well, and a division by the quantity would show
    // here as an infinite or undefined amount.
    for (const auto& item : c.items)
        for (const auto& tax : item.taxes) EXPECT_TRUE(std::isfinite(tax.amount));
}

// The two readers treat a bad row differently. readOrders gets the run's context, leaves the row
// out and records it; readLines has no context and throws, so one bad line fails the whole set of
// its order.
TEST_F(OdooTest, RowsAsThePostgresBridgeSendsThem) {
    // An empty reference is kept as an empty text and doesn't make the row unreadable.
    const auto orders = odoo::readOrders(context(), {order("12", "")});
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].id, 12);
    EXPECT_EQ(orders[0].amountTotal, 112.5);
    EXPECT_EQ(orders[0].posReference, "");
    EXPECT_EQ(orders[0].createDate, *parseIsoDateTime("2024-05-20T09:30:00Z"));
    // An unreadable row is left out with its entry; the others are read.
    Json bad = order("2", "B");
    bad["create_date"] = "yesterday";
    const RunContext ctx = context();
    const auto read = odoo::readOrders(ctx, {order("1", "A"), bad});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].posReference, "A");
    ASSERT_EQ(ctx.config->failedFetches.size(), 1u);
    // The entry counts records from 1 but names the member by its index from 0, so the second row
    // is "record 2 of 2" and data[1].
    EXPECT_NE(ctx.config->failedFetches[0].find("record 2 of 2 was left out: Invalid date for \"data[1].create_date\""),
              std::string::npos)
        << ctx.config->failedFetches[0];

    // The quantity is read as 1.2, unrounded. Counting it as 2 is left to the conversion.
    const auto lines = odoo::readLines({line("3", "", "2.50", "1.2")});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].id, 3);
    EXPECT_EQ(lines[0].fullProductName, "");
    EXPECT_EQ(lines[0].qty, 1.2);
    Json badLine = line("3", "x", "abc", "1");
    try {
        odoo::readLines({badLine});
        ADD_FAILURE() << "read an unreadable price";
    } catch (const std::exception& e) {
        // The message must name the row and the member, since it is all that tells which value was
        // bad.
        EXPECT_NE(std::string(e.what()).find("data[0].price_unit"), std::string::npos) << e.what();
    }
}

// A line query the bridge refuses, or answers without a readable list of
// rows, fails its order only: the others are queued, and the run fails so
// the next one reads the window again. Queued without lines, the order would
// be posted with none.
TEST_F(OdooTest, OneFailedLineFetchFailsOnlyItsOrder) {
    // The failing reply goes to the second of three orders, so the queue shows both that "A" was
    // kept and that the run went on to "C" after the failure.
    const struct {
        const char* name;
        ScriptedReply second;
        const char* failure;
    } cases[] = {
        {"refused", bridgeRefusal("relation \"pos_order_line\" is locked"), "relation \"pos_order_line\" is locked"},
        {"no data", ScriptedReply::json(200, R"({"success":true,"message":""})"),
         "The bridge's answer holds no data list."},
        {"data an object", ScriptedReply::json(200, R"({"success":true,"message":"","data":{"id":"2"}})"),
         "The bridge's answer holds no data list."},
        {"data a text", ScriptedReply::json(200, R"({"success":true,"message":"","data":"[]"})"),
         "The bridge's answer holds no data list."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one store, so the queue and the request log are emptied first; otherwise
        // the names and the count of three logged requests would include those of earlier cases.
        store->box(CreateInvoice::kInvoiceBox).clear();
        store->box("RequestLog").clear();
        serveOrders({order("1", "A"), order("2", "B"), order("3", "C")},
                    {{1, bridgeRows({line("1", "x", "10", "1")})}, {2, c.second}, {3, bridgeRows({line("3", "z", "10", "1")})}});
        runOnce(odooForm());
        // Ends this case's schedule before the next case starts its own.
        timer->stopTimer();
        EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"A", "C"}));
        const auto saved = storedConfig();
        ASSERT_EQ(saved->failedFetches.size(), 1u);
        // The reason follows the local time of the run. For a refusal it is the bridge's own
        // message, for an answer without a list a fixed sentence.
        EXPECT_EQ(saved->failedFetches[0], std::string("2024-05-20T10:12:42.000 Failed! ") + c.failure);
        // The window is read again next time, so the failed order is not skipped.
        EXPECT_FALSE(saved->lastSuccessfulFetch);
        // All three line fetches were logged.
        EXPECT_EQ(requestRows().size(), 3u);
    }
}

TEST_F(OdooTest, ALineQueryWithoutRowsQueuesTheOrderWithoutLines) {
    // An empty list is a valid answer, unlike the missing or mistyped lists of the test before, so
    // the order is queued and not failed.
    serveOrders({order("1", "A")}, {{1, bridgeRows({})}});
    runOnce(odooForm());
    const auto invoices = queued();
    ASSERT_EQ(invoices.size(), 1u);
    EXPECT_TRUE(invoices[0]->items.empty());
}

TEST_F(OdooTest, AnUnreadableOrderIsLeftOutAndTheOthersAreAskedFor) {
    Json bad = order("1", "A");
    // A number where a text is expected gives "Wrong type"; a text that is no date gives "Invalid
    // date", as in RowsAsThePostgresBridgeSendsThem.
    bad["create_date"] = 5;
    serveOrders({bad, order("2", "B")}, {{2, bridgeRows({line("2", "y", "10", "1")})}});
    runOnce(odooForm());
    EXPECT_EQ(server.requestsTo("/api/v1/execute").size(), 2);  // one line query, for "B"
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"B"});
    const auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    EXPECT_NE(saved->failedFetches[0].find("odoov13: record 1 of 2 was left out: Wrong type for \"data[0].create_date\""),
              std::string::npos)
        << saved->failedFetches[0];
    // The run counts as a success despite the row left out. A failed line query, by contrast,
    // leaves the success unset so that its window is read again.
    EXPECT_EQ(saved->lastSuccessfulFetch, clock.now());
}

// A refused order query fails the run as a whole: recorded, nothing queued,
// and the next run reads the window again.
TEST_F(OdooTest, ARefusedOrderQueryIsAFailedRunWhoseWindowIsReadAgain) {
    // Counts the order queries only. The handler picks both the expected window and the reply by
    // it, so it must be raised after the comparison, as the return below does.
    int asked = 0;
    serveBridge(server, [&asked](const std::string& query, const Json& args) {
        if (query != odoo::kOrderQuery) return bridgeRows({line("1", "x", "10", "1")});
        // The start stays at 07:07Z for both runs because no success has moved it; only the end
        // follows the clock, from 09:12Z to 09:17Z. An order made in the first window is therefore
        // still covered by the second.
        EXPECT_EQ(args, Json::array({"2024-05-20T07:07:00.000Z",
                                     asked == 0 ? "2024-05-20T09:12:00.000Z" : "2024-05-20T09:17:00.000Z"}));
        return asked++ == 0 ? bridgeRefusal("relation \"pos_order\" does not exist")
                            : bridgeRows({order("1", "A")});
    });
    runOnce(odooForm());
    EXPECT_TRUE(queued().empty());
    ASSERT_EQ(storedConfig()->failedFetches.size(), 1u);
    EXPECT_EQ(storedConfig()->failedFetches[0],
              "2024-05-20T10:12:42.000 Failed! relation \"pos_order\" does not exist");
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);
    clock.set("2024-05-20T10:17:42");
    tick();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"A"});
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
}

TEST_F(OdooTest, APortThatIsNoNumberEndsTheTickBeforeAnyRequest) {
    serveOrders({order("1", "A")}, {{1, bridgeRows({})}});
    // The whole text must be a number. A parse that stops at the first odd character would take 54
    // from "54x32" and 5432 from "5432.0", and connect to a port nobody entered.
    for (const char* port : {"54x32", "", "5432.0"}) {
        ThirdPartyConfig f = odooForm();
        f.integrationClientId = port;
        runOnce(f);
    }
    // Not even the connect request is sent, and the tick leaves no failed fetch behind.
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
}

// The bridge not running, or closing without an answer, is a failed fetch that says so.
TEST_F(OdooTest, AnUnreachableBridgeIsAFailedFetch) {
    // Listening briefly makes the system hand out a free port; once closed, connections to it are
    // refused. The port is read before closing, as a closed server reports 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    services->bridgeAddress = "http://127.0.0.1:" + std::to_string(port);
    runOnce(odooForm());
    auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    EXPECT_EQ(saved->failedFetches[0], "2024-05-20T10:12:42.000 Failed! the database bridge is not reachable on port " +
                                           std::to_string(port));

    // The schedule keeps running and the next tick uses the new address, so the bridge's address
    // is read for each run and not kept from the start.
    services->bridgeAddress = server.baseUrl().toStdString();
    ScriptedReply drop;
    // The server takes the request and closes without a reply. This gives the same message as a
    // refused connection, with the port of the address now in use.
    drop.drop = true;
    server.enqueue("POST", "/api/v1/connect", drop);
    clock.set("2024-05-20T10:17:42");
    tick();
    saved = storedConfig();
    // The second failure is added after the first, which stays in the list.
    ASSERT_EQ(saved->failedFetches.size(), 2u);
    EXPECT_EQ(saved->failedFetches[1], "2024-05-20T10:17:42.000 Failed! the database bridge is not reachable on port " +
                                           std::to_string(server.port()));
    EXPECT_FALSE(anywhereStored(kPassword));
}

// createConnection returns a plain yes or no: true for the bridge's "connected", false for a
// refusal, for a dropped connection and for settings it can't use.
TEST_F(OdooTest, TheConnectionTest) {
    auto config = configure(odooForm());
    const auto check = [&] {
        std::optional<bool> result;
        // The coroutine gets everything as parameters because the lambda is a temporary: captures
        // would be gone once it suspends, while parameters live in the coroutine's own frame. The
        // result is passed by reference and so has to outlive the wait below.
        [](ServicesPtr s, std::shared_ptr<ThirdPartyConfig> c, std::optional<bool>& out) -> QCoro::Task<void> {
            out = co_await odoo::createConnection(std::move(s), std::move(c));
        }(services, config, result);
        // The reply arrives through the event loop, so the check has to keep it running until the
        // result is set.
        EXPECT_TRUE(eventually([&] { return result.has_value(); }));
        return result.value_or(false);
    };
    server.enqueue("POST", "/api/v1/connect", ScriptedReply::json(200, R"({"connected":true,"message":"success"})"));
    EXPECT_TRUE(check());
    server.enqueue("POST", "/api/v1/connect",
                   ScriptedReply::json(400, R"({"connected":false,"message":"password authentication failed"})"));
    EXPECT_FALSE(check());
    ScriptedReply drop;
    drop.drop = true;
    server.enqueue("POST", "/api/v1/connect", drop);
    EXPECT_FALSE(check());
    // Settings it cannot connect with send nothing.
    const auto sent = server.requestsTo("/api/v1/connect").size();
    // Changes the config object that the check shares, so the next call sees the port that is no
    // number. The count taken just before shows that nothing was sent for it.
    config->integrationClientId = "port";
    EXPECT_FALSE(check());
    EXPECT_EQ(server.requestsTo("/api/v1/connect").size(), sent);
    // None of the connection tests, successful or not, leaves a row in the request log, since
    // their bodies hold the password.
    EXPECT_TRUE(requestRows().empty());
    EXPECT_FALSE(anywhereStored(kPassword));
}

}  // namespace
}  // namespace tuvek::testing
