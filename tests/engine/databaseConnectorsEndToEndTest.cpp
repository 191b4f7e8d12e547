// The Odoo connector through the real `database` program and the real
// PostgreSQL of the test command; its rows as the bridge reads them from
// MariaDB. Skips without scripts/testDatabases.sh.

#include "bridge/bridgeProcess.h"
#include "support/connectors/connectorTestBed.h"
#include "text/isoTime.h"
#include "integration/connectors/odoo/odooTransformService.h"
#include "integration/connectors/odoo/odooTransportService.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <unistd.h>

namespace tuvek::testing {
namespace {

using bridge::test::BridgeProcess;
using bridge::test::TestDatabase;

// A direct connection of the test's own, to lay out the Odoo tables.
class PgAdmin {
public:
    // libpq takes the settings as two parallel arrays, each ended by a null pointer, so a key and
    // its value must keep the same index. The port is held in a local string because the arrays
    // only point at its text, which has to live until the connect call returns.
    PgAdmin(const TestDatabase& db, const std::string& name) {
        const std::string port = std::to_string(db.port);
        const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
        const char* values[] = {db.host.c_str(), port.c_str(), name.c_str(), db.user.c_str(), db.password.c_str(),
                                nullptr};
        // The last argument, 0, makes libpq take `dbname` as a plain name and not expand it as a
        // connection string.
        conn_ = PQconnectdbParams(keys, values, 0);
    }
    // A libpq connection has to be finished even when the attempt to connect failed, so this does
    // not depend on ok().
    ~PgAdmin() { PQfinish(conn_); }
    // The object owns the connection: a copy would finish it a second time.
    PgAdmin(const PgAdmin&) = delete;
    PgAdmin& operator=(const PgAdmin&) = delete;
    bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }
    // Empty when it ran, else the server's message.
    std::string run(const std::string& sql) {
        // PQexec takes several statements separated by semicolons, runs them as one transaction
        // unless they say otherwise, and stops at the first error. One call can therefore lay out
        // all the tables, and an empty answer means that every statement ran.
        PGresult* r = PQexec(conn_, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        // The message belongs to the result, so it is copied into the string before PQclear frees
        // it.
        std::string error = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? "" : PQresultErrorMessage(r);
        PQclear(r);
        return error;
    }

private:
    PGconn* conn_;
};

// The line table refers to the order table, so it is dropped first and filled last. Orders 1 and 2
// fall within the window, order 3 hours before it. The order ids are written out, which leaves the
// serial's sequence where it was: rows added later must bring their own ids too.
constexpr const char* kOdooTables = R"(
DROP TABLE IF EXISTS public.pos_order_line;
DROP TABLE IF EXISTS public.pos_order;
CREATE TABLE public.pos_order (id serial PRIMARY KEY, pos_reference varchar, amount_total numeric,
                               create_date timestamp without time zone);
CREATE TABLE public.pos_order_line (id serial PRIMARY KEY, order_id integer REFERENCES public.pos_order(id),
                                    full_product_name varchar, price_unit numeric, qty numeric,
                                    price_subtotal numeric, discount numeric);
-- The tick of 10:12:42 local (UTC+1) reads 09:07 to 09:12 UTC.
INSERT INTO public.pos_order (id, pos_reference, amount_total, create_date) VALUES
  (1, 'Order 00001-001-0001', 112.50, '2024-05-20 09:09:00'),
  (2, 'Order 00001-001-0002', 225.00, '2024-05-20 09:12:00'),
  (3, 'Order 00001-001-0003', 50.00, '2024-05-20 06:00:00');
INSERT INTO public.pos_order_line (order_id, full_product_name, price_unit, qty, price_subtotal, discount) VALUES
  (1, 'Coffee', 112.50, 1, 100.00, 0),
  (2, NULL, 112.50, 1.2, 200.00, 0),
  (3, 'Cake', 50.00, 1, 44.44, 0);
)";

// Holds a PostgreSQL connection for laying out tables and a running bridge for the connector. Both
// reach the same database, so what `admin` inserts is what the next tick can fetch.
class OdooThroughTheBridge : public ConnectorTestBed {
protected:
    void SetUp() override {
        auto found = bridge::test::testDatabase("PG");
        // A failure recorded during the lookup is checked before the empty result, so that it
        // fails the test and does not pass as a skip.
        if (HasFailure()) FAIL() << "no test database";
        if (!found) GTEST_SKIP() << "TUVEK_TEST_PG_* unset: run `eval \"$(scripts/testDatabases.sh start)\"` first";
        db = *found;
        // The other database of the test servers: no other test lays out tables there.
        dbName = db.otherDb.empty() ? db.db : db.otherDb;
        admin = std::make_unique<PgAdmin>(db, dbName);
        ASSERT_TRUE(admin->ok());
        ASSERT_EQ(admin->run(kOdooTables), "");
        // The port is known only once the process has started, so the address is handed to the
        // services afterwards, and before a test configures the connector.
        bridgeProcess = BridgeProcess::startOnFreePort();
        ASSERT_TRUE(bridgeProcess);
        services->bridgeAddress = "http://127.0.0.1:" + std::to_string(bridgeProcess->port());
    }
    // GoogleTest calls this after a skipped or failed SetUp as well, when `admin` may still be
    // null. The lines go first because they refer to the orders.
    void TearDown() override {
        if (admin) admin->run("DROP TABLE IF EXISTS public.pos_order_line; DROP TABLE IF EXISTS public.pos_order;");
    }

    // Odoo on the test database, through the bridge.
    ThirdPartyConfig odooForm() const {
        // The general form fields carry the database login here: key and secret are user and
        // password, the base URL is the bare host, the API version is the database name and the
        // client id is the port as text.
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::odoov13);
        f.integrationKey = db.user;
        f.integrationSecret = db.password;
        f.integrationBaseUrl = db.host;
        f.integrationApiVersion = dbName;
        f.integrationClientId = std::to_string(db.port);
        f.defaultIntegrationRevenueCode = "R1";
        return f;
    }

    TestDatabase db;
    std::string dbName;
    std::unique_ptr<PgAdmin> admin;
    std::unique_ptr<BridgeProcess> bridgeProcess;
};

TEST_F(OdooThroughTheBridge, OrdersOfTheWindowLandInTheQueue) {
    configure(odooForm());
    ASSERT_TRUE(startFromStore());
    // The clock is moved only after the start, so the tick below is the run whose window holds
    // orders 1 and 2. Order 2, at 09:12:00, lies exactly on the window's end and is expected to be
    // included.
    clock.set("2024-05-20T10:12:42");
    tick();

    const auto invoices = queued();
    ASSERT_EQ(invoices.size(), 2u) << (storedConfig()->failedFetches.empty() ? "" : storedConfig()->failedFetches[0]);
    const Invoice& first = *invoices[0];
    EXPECT_EQ(first.invoiceNumber, "Order 00001-001-0001");
    // The column has no time zone; its value is expected to be read as UTC, not as the local time
    // of the test clock.
    EXPECT_EQ(first.createdAt, *parseIsoDateTime("2024-05-20T09:09:00Z"));
    EXPECT_EQ(first.total.amountTaxIncluded, 112.5);
    // The tax is the order's total less its line's subtotal: 112.50 - 100.00 = 12.50.
    EXPECT_EQ(first.total.taxAmount, 12.5);
    EXPECT_EQ(first.total.amountTaxExcluded, 100.0);
    ASSERT_EQ(first.items.size(), 1u);
    EXPECT_EQ(first.items[0].name, "Coffee");
    EXPECT_EQ(first.items[0].revenueCode, "R1");

    const Invoice& second = *invoices[1];
    EXPECT_EQ(second.invoiceNumber, "Order 00001-001-0002");
    ASSERT_EQ(second.items.size(), 1u);
    EXPECT_EQ(second.items[0].name, "");  // a NULL name arrives as ""
    // The fractional quantity 1.2 is expected as the whole number 2, and the price follows it: 2 x
    // 112.50 = 225.00, which is also the order's total.
    EXPECT_EQ(second.items[0].quantity, 2);
    EXPECT_EQ(second.items[0].finalPrice, 225.0);

    const auto saved = storedConfig();
    EXPECT_TRUE(saved->failedFetches.empty());
    EXPECT_EQ(saved->lastSuccessfulFetch, clock.now());
    // Two line fetches logged; the password nowhere, neither here nor in the bridge's output.
    const auto rows = requestRows();
    EXPECT_EQ(rows.size(), 2u);
    // An absent field counts as empty text, so only a field that holds the password fails.
    for (const auto& row : rows)
        for (const auto* field : {&row->requestBody, &row->responseBody, &row->url, &row->headers})
            EXPECT_EQ(field->value_or("").find(db.password), std::string::npos);
    EXPECT_EQ(bridgeProcess->output().find(db.password), std::string::npos);
    EXPECT_EQ(bridgeProcess->errors().find(db.password), std::string::npos);

    // An order whose reference is NULL has no number to be queued under: it
    // is left out with one entry, the others are queued, and the window moves
    // on, so no later run stays behind; a run whose look-back still holds it
    // leaves it out again with an entry of its own and queues nothing twice.
    // (One test: the tables are the database's only ones.)
    ASSERT_EQ(admin->run("INSERT INTO public.pos_order (id, pos_reference, amount_total, create_date) VALUES "
                         "(4, NULL, 80.00, '2024-05-20 09:14:00'), (5, 'Order 00001-001-0005', 112.50, "
                         "'2024-05-20 09:15:00');"
                         "INSERT INTO public.pos_order_line (order_id, full_product_name, price_unit, qty, "
                         "price_subtotal, discount) VALUES (4, 'Tea', 80.00, 1, 71.11, 0), "
                         "(5, 'Juice', 112.50, 1, 100.00, 0);"),
              "");
    // Five minutes on, orders 4 (09:14 UTC) and 5 (09:15 UTC) come into reach. The full list of
    // numbers is compared, so a second copy of order 1 or 2 would fail as well.
    clock.set("2024-05-20T10:17:42");
    tick();
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"Order 00001-001-0001", "Order 00001-001-0002",
                                                         "Order 00001-001-0005"}));
    const auto afterNull = storedConfig();
    ASSERT_EQ(afterNull->failedFetches.size(), 1u);
    // The entry says 1 of 1 although order 5 arrives in the same run: the position does not count
    // the run's orders. The order id is what tells the user which one is meant.
    EXPECT_NE(afterNull->failedFetches[0].find("odoov13: invoice 1 of 1, order id 4 was left out: Invoice number is empty."),
              std::string::npos)
        << afterNull->failedFetches[0];
    EXPECT_EQ(afterNull->lastSuccessfulFetch, clock.now());
    clock.set("2024-05-20T10:22:42");
    tick();
    const auto again = storedConfig();
    // Entries add up over the runs, so the one of this run is at index 1.
    ASSERT_EQ(again->failedFetches.size(), 2u);
    EXPECT_NE(
        again->failedFetches[1].find("odoov13: invoice 1 of 1, order id 4 was left out: Invoice number is empty."),
        std::string::npos)
        << again->failedFetches[1];
    EXPECT_EQ(again->lastSuccessfulFetch, clock.now());
    // Still orders 1, 2 and 5.
    EXPECT_EQ(queued().size(), 3u);
}

// MariaDB cannot run the connector's PostgreSQL statements ($1, public.), but
// its rows come through the bridge with other kinds (INT as a number, DECIMAL
// as text, DATETIME with "Z"): the same readers and transform take them.
class OdooRowsThroughTheBridge : public ConnectorTestBed {};

TEST_F(OdooRowsThroughTheBridge, FromMariaDb) {
    auto found = bridge::test::testDatabase("MYSQL");
    if (HasFailure()) FAIL() << "no test database";
    if (!found) GTEST_SKIP() << "TUVEK_TEST_MYSQL_* unset";
    auto process = BridgeProcess::startOnFreePort();
    ASSERT_TRUE(process);
    // The connection is opened first; the statements sent through execute() afterwards carry no
    // login of their own.
    ASSERT_EQ(process->post("/api/v1/connect", bridge::test::connectBody(*found, "mysql")).status, 200);
    // The process id in the table names keeps test processes that share the server out of each
    // other's tables.
    const std::string suffix = std::to_string(::getpid());
    const std::string orders = "pos_order_" + suffix, lines = "pos_order_line_" + suffix;
    ASSERT_EQ(process->execute("CREATE TABLE " + orders +
                               " (id INT PRIMARY KEY, pos_reference VARCHAR(64), amount_total DECIMAL(12,2),"
                               " create_date DATETIME)")
                  .status,
              200);
    ASSERT_EQ(process->execute("CREATE TABLE " + lines +
                               " (id INT PRIMARY KEY, order_id INT, full_product_name VARCHAR(64),"
                               " price_unit DECIMAL(12,2), qty DECIMAL(12,3), price_subtotal DECIMAL(12,2),"
                               " discount DECIMAL(12,2))")
                  .status,
              200);
    process->execute("INSERT INTO " + orders + " VALUES (1, 'Order 1', 112.50, '2024-05-20 09:09:00')");
    // Chosen so that the results can be told apart: quantity 1.2 should become 2, and 2 x 56.25
    // gives the order's 112.50. The NULL name and the discount of 0.5 are checked at the end.
    process->execute("INSERT INTO " + lines + " VALUES (7, 1, NULL, 56.25, 1.2, 100.00, 0.5)");

    // An answer without a `data` array gives no rows, so a refused statement shows up as a wrong
    // row count in the checks that follow.
    const auto rowsOf = [&](const std::string& sql, const nlohmann::json& args) {
        const auto answer = process->execute(sql, args);
        std::vector<Json> rows;
        const Json parsed = Json::parse(answer.body);
        if (parsed.contains("data") && parsed["data"].is_array())
            for (const auto& row : parsed["data"]) rows.push_back(row);
        return rows;
    };
    const auto orderRows = rowsOf("SELECT id, pos_reference, amount_total, create_date FROM " + orders +
                                      " WHERE create_date >= ? AND create_date <= ?",
                                  nlohmann::json::array({"2024-05-20T09:07:00", "2024-05-20T09:12:00"}));
    ASSERT_EQ(orderRows.size(), 1u);
    EXPECT_TRUE(orderRows[0]["id"].is_number_integer());  // unlike PostgreSQL's "1"
    auto read = odoo::readOrders(context(), orderRows);
    ASSERT_EQ(read.size(), 1u);
    // The lines are asked for with the id as readOrders returned it, so this also shows that an id
    // that came as a number still finds its lines.
    read[0].lines = odoo::readLines(
        rowsOf("SELECT id, full_product_name, price_unit, qty, price_subtotal, discount FROM " + lines +
                                 " WHERE order_id = ?",
                             nlohmann::json::array({read[0].id})));
    // The rows are in memory by now. Dropping the tables before the remaining checks means that a
    // failure in those leaves nothing behind on the server.
    process->execute("DROP TABLE " + lines);
    process->execute("DROP TABLE " + orders);

    const auto invoices =
        odoo::OdooTransformSerivce(TransformSettings{"R1", TaxBreakUpTypes::standard, 0, 0}).toInvoiceData(read);
    ASSERT_EQ(invoices.size(), 1u);
    EXPECT_EQ(invoices[0].invoiceNumber, "Order 1");
    EXPECT_EQ(invoices[0].createdAt, *parseIsoDateTime("2024-05-20T09:09:00Z"));
    EXPECT_EQ(invoices[0].total.taxAmount, 12.5);
    ASSERT_EQ(invoices[0].items.size(), 1u);
    // The numeric id 7 is expected as text.
    EXPECT_EQ(invoices[0].items[0].id, "7");
    EXPECT_EQ(invoices[0].items[0].quantity, 2);
    // The discount is carried in a field of its own and not taken off here: the price stays 2 x
    // 56.25 = 112.50.
    EXPECT_EQ(invoices[0].items[0].finalPrice, 112.5);
    EXPECT_EQ(invoices[0].items[0].discount, 0.5);
    EXPECT_EQ(invoices[0].items[0].name, "");
}

}  // namespace
}  // namespace tuvek::testing
