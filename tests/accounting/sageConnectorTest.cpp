/*
 * Tests the Sage connector from whole runs down to single functions. The tests of whole runs store
 * a form, start the connector, call tick() and then compare the requests a scripted server
 * received, the invoices queued and the configuration saved. A run first looks up the company,
 * puts its ID into the order request, follows full pages and queues what it could read. The later
 * tests call the window, number, transform and credential functions directly. The JSON builders at
 * the top feed both kinds, so a change to their figures moves expected values in several tests.
 */
#include "integration/connectors/sage/main.h"
#include "integration/connectors/sage/sageTransformService.h"

#include "accounting/accountingConnectorFixture.h"
#include "support/connectors/taxesAre.h"
#include "text/isoTime.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tuvek {
namespace {

using testing::localTime;
using testing::ScriptedReply;

constexpr const char* kCompany = "/Company/Get";
constexpr const char* kOrders = "/SalesOrder/Get";

// Mixes the forms a value may arrive in: Exclusive is a whole number, UnitPriceInclusive a text
// and Unit null, so reading this line also exercises the conversions. CompositeGolden works its
// expected item figures out from UnitCost, Tax and Quantity here.
constexpr const char* kLine =
    R"({"SelectionId": 3, "TaxTypeId": 7, "ID": 11, "Description": "Rice", "LineType": 0, "Quantity": 2,
        "UnitPriceExclusive": 45.0, "Unit": null, "UnitPriceInclusive": "50", "TaxPercentage": 10.0,
        "DiscountPercentage": 0.0, "Exclusive": 90, "Discount": 0.0, "Tax": 10.0, "Total": 100.0, "Comments": "",
        "UnitCost": 50.0})";

// Builds one order as JSON text. An empty number becomes a JSON null, not an empty text. The lines
// are pasted into the array as they stand, so several of them need their own commas. The created
// argument is a whole member with its trailing comma, which lets a caller drop the field without
// breaking the JSON around it.
std::string order(const std::string& number, const std::string& lines = kLine, const std::string& created =
                  R"("Created": "2024-05-20T09:30:00",)") {
    return R"({"DeliveryDate": "2024-05-21T00:00:00", "AllowOnlineAccept": false, "Status": "Active",
               "CustomerId": 5, "CustomerName": "Amy", "StatusId": 1, "Modified": "2024-05-20T09:31:00", )" +
           created + R"( "ID": 99, "Date": "2024-05-20T00:00:00", "Inclusive": true, "DiscountPercentage": 0,
               "DocumentNumber": )" +
           (number.empty() ? std::string("null") : "\"" + number + "\"") +
           R"(, "Discount": 1.5, "Exclusive": "100.00", "Tax": 12.5, "Rounding": 0.0, "Total": 112.5,
               "AmountDue": 112.5, "PostalAddress01": "1 Road", "Printed": false, "Lines": [)" +
           lines + "]}";
}

// Joins the orders with a comma before each one but the first. TotalResults stays 1 whatever the
// list holds, and the paging test still expects 101 invoices from two such replies, so the
// connector has to go by the entries themselves.
QByteArray results(const std::vector<std::string>& orders) {
    std::string out;
    for (const auto& o : orders) out += (out.empty() ? "" : ",") + o;
    return QByteArray::fromStdString(R"({"TotalResults": 1, "Results": [)" + out + "]}");
}

// For the tests that need a server, a store or a clock. The number, transform and credential tests
// further down use plain TEST and get none of these.
class SageTest : public testing::AccountingConnectorTest {
protected:
    // The secret holds a space and a colon. In Basic credentials the first colon ends the user
    // name, so a later one belongs to the password and must go through as it is. A test that needs
    // another value changes the returned copy before configure() stores it.
    ThirdPartyConfig sageForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::sageAccounting);
        f.integrationKey = "user@shop";
        f.integrationSecret = "pa ss:word";
        f.integrationApiVersion = "KEY-1";
        f.defaultIntegrationRevenueCode = "";
        return f;
    }
    // Reads the bytes as they lie on disk, so a search covers the whole file and not just the
    // fields of a record. The name is that of the file without its ending: "errors" reads
    // errors.hive. A file that cannot be opened gives empty bytes.
    QByteArray boxFile(const char* lowerName) const {
        QFile file(home.dataDir() + QLatin1Char('/') + QString::fromLatin1(lowerName) + QStringLiteral(".hive"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Follows two runs in a row, because the start of the filter has two sources: the window as long
// as no run has succeeded, and the last success after that.
TEST_F(SageTest, ATickLooksUpTheCompanyAndAsksForTheWindowsOrders) {
    server.enqueue("GET", kCompany, ScriptedReply::json(200, R"({"Results": [{"ID": 42, "Name": "Shop"}]})"));
    server.enqueue("GET", kOrders, ScriptedReply::json(200, results({order("SO-1"), order("SO-2")})));
    configure(sageForm());
    ASSERT_TRUE(startFromStore());
    EXPECT_TRUE(server.requests.isEmpty()) << "no run at start";
    tick();

    // Put together here from user name, colon and password, so the expected value does not depend
    // on the connector's own getBase64Authorization().
    const QByteArray basic = "Basic " + QByteArray("user@shop:pa ss:word").toBase64();
    const auto company = server.requestsTo(kCompany);
    ASSERT_EQ(company.size(), 1);
    EXPECT_EQ(company[0].target, "/Company/Get?apikey=%7BKEY-1%7D");
    EXPECT_EQ(company[0].header("Authorization"), basic);
    const auto orders = server.requestsTo(kOrders);
    ASSERT_EQ(orders.size(), 1);
    // The window starts at 10:07 local, 09:07Z, a look-back (2 h) earlier, moved on by 7260 s.
    EXPECT_EQ(orders[0].target,
              "/SalesOrder/Get?apikey=%7BKEY-1%7D&CompanyId=42&includeDetail=true&ncludeCustomerDetails%3D=true"
              "&$filter=Created%20ge%20DateTime'2024-05-20T09:08:00.000Z'");
    EXPECT_EQ(orders[0].header("Authorization"), basic);
    EXPECT_EQ(orders[0].header("Content-Type"), "application/text");
    EXPECT_EQ(orders[0].header("Accept"), "application/json");

    const auto invoices = queued();
    ASSERT_EQ(invoices.size(), 2u);
    EXPECT_EQ(invoices[0]->invoiceNumber, "SO-1");
    EXPECT_EQ(invoices[0]->createdAt, localTime("2024-05-20T09:30:00"));
    // The success is stamped with the time of the run, not with the creation time of the newest
    // order, which is 09:30 here.
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.t);

    // The next tick asks from the last success, cut to the minute, without a zone letter.
    clock.set("2024-05-20T10:12:42");
    tick();
    // The last success was at 10:07 local, 09:07Z. Less 7200 s and plus 7260 s that is 09:08, so
    // the time is the same as in the first request and only the Z is gone.
    EXPECT_TRUE(server.requestsTo(kOrders).back().target.endsWith("DateTime'2024-05-20T09:08:00.000'"));

    const auto rows = requestRows();
    ASSERT_EQ(rows.size(), 2u) << "only the sales-order requests are logged";
    EXPECT_EQ(rows[0]->url->find("KEY-1"), std::string::npos) << *rows[0]->url;
    const QByteArray bytes = boxFile("requestlog") + boxFile("errors");
    // mid(6) drops the six characters of "Basic " and leaves the encoded credential, so the files
    // are searched for both its plain and its Base64 form.
    for (const QByteArray& secret : {QByteArray("KEY-1"), QByteArray("user@shop:pa"), basic.mid(6)})
        EXPECT_FALSE(bytes.contains(secret)) << secret.toStdString();
}

// The key is typed in by a user and ends up inside a query string. In "K&CompanyId=7" the & and
// the = must leave as %26 and %3D; unescaped, the server would see a second CompanyId beside the
// 42 from the look-up.
TEST_F(SageTest, AKeyCannotAddParameters) {
    server.enqueue("GET", kCompany, ScriptedReply::json(200, R"({"Results": [{"ID": 42}]})"));
    server.enqueue("GET", kOrders, ScriptedReply::json(200, results({})));
    ThirdPartyConfig f = sageForm();
    f.integrationApiVersion = "K&CompanyId=7";
    configure(f);
    ASSERT_TRUE(startFromStore());
    tick();
    const auto orders = server.requestsTo(kOrders);
    ASSERT_EQ(orders.size(), 1);
    EXPECT_TRUE(orders[0].target.startsWith("/SalesOrder/Get?apikey=%7BK%26CompanyId%3D7%7D&CompanyId=42&includeDetail"))
        << orders[0].target.toStdString();
    // {"Results": []}: nothing queued, nothing recorded.
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
    // An empty list stamps no success, so the next run takes its start from its own window again
    // and not from this moment.
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);
}

// A full page of 100 orders: the same run asks for the next hundred with
// "$skip", and queues both pages.
TEST_F(SageTest, AFullPageIsFollowedBySkippingIt) {
    server.enqueue("GET", kCompany, ScriptedReply::json(200, R"({"Results": [{"ID": 42}]})"));
    std::vector<std::string> full;
    // The numbers run from SO-0 to SO-99, so SO-100 on the second page is a new order and the
    // total comes to 101.
    for (int i = 0; i < 100; ++i) full.push_back(order("SO-" + std::to_string(i)));
    server.enqueue("GET", kOrders, ScriptedReply::json(200, results(full)));
    server.enqueue("GET", kOrders, ScriptedReply::json(200, results({order("SO-100")})));
    configure(sageForm());
    ASSERT_TRUE(startFromStore());
    tick();
    const auto orders = server.requestsTo(kOrders);
    ASSERT_EQ(orders.size(), 2);
    // The second target is the first with the skip added. The filter must stay the same between
    // pages, or the hundred skipped would be counted off a different list.
    EXPECT_EQ(orders[1].target, orders[0].target + "&$skip=100");
    EXPECT_EQ(queued().size(), 101u);
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
}

// What fails a run: recorded with its entry, nothing of it lost for good (the
// last successful fetch stays, so the next run asks from the same start).
TEST_F(SageTest, WhatFailsARun) {
    const auto company = [](int status, const char* body) {
        return [status, body](const testing::RecordedRequest&) { return ScriptedReply::json(status, body); };
    };
    const auto okCompany = company(200, R"({"Results": [{"ID": 42}]})");
    // Declared ahead of the cases, because the last one holds it by reference and is run in the
    // loop below.
    std::vector<std::string> full;
    for (int i = 0; i < 100; ++i) full.push_back(order("SO-" + std::to_string(i)));
    // A case without an orders handler gets the default one, which serves a good order. That gives
    // the zeros their meaning: if a run went on after a failed look-up, a request and an invoice
    // would show up.
    struct Case {
        const char* name;
        std::function<ScriptedReply(const testing::RecordedRequest&)> company;
        std::function<ScriptedReply(const testing::RecordedRequest&)> orders;
        const char* failure;
        int orderRequests;
        std::size_t queued;
    };
    const Case cases[] = {
        {"a company look-up answered 500", company(500, "{}"), nullptr,
         "Failed! The Sage company look-up was answered with status 500.", 0, 0},
        {"a company look-up answered 401", company(401, R"({"Message": "denied"})"), nullptr,
         "Failed! The Sage company look-up was answered with status 401.", 0, 0},
        {"a company reply that lists none", company(200, R"({"Results": []})"), nullptr,
         "Failed! The Sage company look-up lists no company.", 0, 0},
        {"a company reply that is not JSON", company(200, "<html>"), nullptr,
         "Failed! The Sage company look-up gave no JSON object.", 0, 0},
        {"a second page answered 500", okCompany,
         [&full](const testing::RecordedRequest& r) {
             // Page one is good and page two fails. With 0 invoices expected, a run has to hold
             // its orders back until the last page is in: the 100 already read are not queued.
             return r.target.contains("$skip=") ? ScriptedReply::json(500, "{}")
                                                : ScriptedReply::json(200, results(full));
         },
         "Failed! Internal Server Error", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store and one server, so what the case before left behind must go
        // first, or the counts would add up.
        store->box(CreateInvoice::kInvoiceBox).clear();
        server.requests.clear();
        server.handle("GET", kCompany, c.company);
        server.handle("GET", kOrders, c.orders ? c.orders : [](const testing::RecordedRequest&) {
            return ScriptedReply::json(200, results({order("SO-1")}));
        });
        configure(sageForm());
        ASSERT_TRUE(startFromStore());
        tick();
        timer->stopTimer();
        EXPECT_EQ(server.requestsTo(kOrders).size(), c.orderRequests);
        EXPECT_EQ(queued().size(), c.queued);
        const auto saved = storedConfig();
        // The count is 1 for each case although the cases follow one another on the same store, so
        // failures of an earlier case must not survive storing the form again.
        ASSERT_EQ(saved->failedFetches.size(), 1u);
        EXPECT_NE(saved->failedFetches[0].find(c.failure), std::string::npos) << saved->failedFetches[0];
        EXPECT_FALSE(saved->lastSuccessfulFetch);
    }
}

TEST_F(SageTest, AnUnreadableOrderIsLeftOutAndTheOthersQueued) {
    server.enqueue("GET", kCompany, ScriptedReply::json(200, R"({"Results": [{"ID": 42}]})"));
    // The empty last argument leaves Created out of SO-2, a field the model requires.
    server.enqueue("GET", kOrders, ScriptedReply::json(200, results({order("SO-1"), order("SO-2", kLine, "")})));
    configure(sageForm());
    ASSERT_TRUE(startFromStore());
    tick();
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"SO-1"});
    const auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    // The message counts records from 1 and the path inside it counts from 0, so "record 2 of 2"
    // and Results[1] are the same order.
    EXPECT_NE(saved->failedFetches[0].find("sageAccounting: record 2 of 2 was left out: "), std::string::npos)
        << saved->failedFetches[0];
    EXPECT_NE(saved->failedFetches[0].find("\"Results[1].Created\""), std::string::npos) << saved->failedFetches[0];
    // A run with a left-out order counts as a success, unlike a failed one, and moves the start of
    // the next request on. One broken order thus does not hold back the orders after it.
    EXPECT_EQ(saved->lastSuccessfulFetch, clock.now());
}

TEST_F(SageTest, StartOfTheFilter) {
    // Microseconds since 1970, with true for UTC. The window runs from 09:00:00Z to 09:05:00Z, and
    // only its start matters to the filter.
    const ScheduleWindow window{store::DateTime{1'714'554'000'000'000, true},  // 2024-05-01T09:00:00Z
                                store::DateTime{1'714'554'300'000'000, true}};
    auto config = std::make_shared<ThirdPartyConfig>();
    // Builds a new context on each call, so a change made to the config between two calls takes
    // effect.
    const auto windowStart = [&] { return sage::windowStart(RunContext(services, config, window, clock.now())); };
    // The look-back (2 h) earlier, then moved on by 7260 s.
    EXPECT_EQ(windowStart(), "2024-05-01T09:01:00.000Z");
    // 09:00:20 less 2 h and plus 2 h 1 min is 09:01:20, and cutting the seconds gives 09:01:00.
    config->lastSuccessfulFetch = store::DateTime{1'714'554'020'000'000, true};  // 09:00:20Z
    EXPECT_EQ(windowStart(), "2024-05-01T09:01:00.000");
    // The stored local time has to be converted before it is written out: taken as it reads,
    // 10:00:20 would give 10:01 instead of 09:01.
    config->lastSuccessfulFetch = localTime("2024-05-01T10:00:20");  // the same moment, stored as local time
    EXPECT_EQ(windowStart(), "2024-05-01T09:01:00.000");
}

// A row without a value expects a throw. Cutting goes toward zero, so -1.5 gives -1 and not -2. A
// comma, a plus sign, a leading blank or a text without digits is refused. 1e21 lies past the
// 64-bit limit of about 9.2e18 and throws instead of being clipped. Null throws as well, unlike in
// parseDouble.
TEST(SageNumbers, ParseIntCutsAtThePoint) {
    const struct {
        const char* json;
        std::optional<std::int64_t> value;
    } rows[] = {{"3", 3},         {"2.5", 2},       {"\"4.0\"", 4},   {"-1.5", -1},    {"\"3.9\"", 3},
                {"3.0", 3},       {"\"12\"", 12},   {"null", {}},     {"\"\"", {}},    {"\"abc\"", {}},
                {"\"1,5\"", {}},  {"true", {}},     {"\"+3\"", {}},   {"\" 3\"", {}},  {"1e21", {}},
                {"\"-\"", {}},    {"[]", {}}};
    for (const auto& row : rows) {
        const Json value = Json::parse(row.json);
        if (row.value)
            EXPECT_EQ(sage::parseInt(value), *row.value) << row.json;
        else
            EXPECT_THROW(sage::parseInt(value), JsonFormatError) << row.json;
    }
}

// Null reads as 0.0 here, while an empty text, a truth value and an object throw. The second half
// reads whole records, to pin down which rule a field follows.
TEST(SageNumbers, ParseDoubleReadsNumbersAndNumericTexts) {
    const struct {
        const char* json;
        std::optional<double> value;
    } rows[] = {{"null", 0.0}, {"3", 3.0}, {"2.5", 2.5}, {"\"12.5\"", 12.5}, {"\"-3\"", -3.0},
                {"\"\"", {}},  {"\"x\"", {}}, {"true", {}}, {"{}", {}}};
    for (const auto& row : rows) {
        const Json value = Json::parse(row.json);
        if (row.value)
            EXPECT_EQ(sage::parseDouble(value), *row.value) << row.json;
        else
            EXPECT_THROW(sage::parseDouble(value), JsonFormatError) << row.json;
    }
    // Missing reads as 0.0; an empty text fails the record.
    const Json line = Json::parse(kLine);
    // Each check changes one field on a fresh copy of the good line, so a throw can come from that
    // field alone.
    Json without = line;
    without.erase("UnitCost");
    EXPECT_EQ(jsonFieldsOf<sage::Lines>().read(without).unitCost, 0.0);
    Json empty = line;
    empty["UnitCost"] = "";
    EXPECT_THROW(jsonFieldsOf<sage::Lines>().read(empty), JsonFormatError);
    // Quantity follows the integer rule, under which null is an error and not 0.
    Json nullQuantity = line;
    nullQuantity["Quantity"] = nullptr;
    EXPECT_THROW(jsonFieldsOf<sage::Lines>().read(nullQuantity), JsonFormatError);
    // In JSON, 100 is an integer and 112.5 a floating-point number. Total refuses the integer,
    // although Exclusive in the same order may come as the text "100.00".
    Json wholeTotal = Json::parse(order("X"));
    wholeTotal["Total"] = 100;
    EXPECT_THROW(jsonFieldsOf<sage::SageAccountingInvoice>().read(wholeTotal), JsonFormatError);
}

// Goes through the same field table as the record checks above, so a field of the wrong type
// throws here, before a transform sees the order.
sage::SageAccountingInvoice readOrder(const std::string& json) {
    return jsonFieldsOf<sage::SageAccountingInvoice>().read(Json::parse(json));
}

// The rates 7.5 and 5.0 are applied to the order's amount without tax, 100.0, which gives 7.5 and
// 5.0; together they make up the order's Tax of 12.5.
TEST(SageTransform, CompositeGolden) {
    const sage::SageTransformService transform(TransformSettings{std::string(""), TaxBreakUpTypes::composite, 7.5, 5.0});
    // The third line has no ID, a TaxTypeId of 0 and a quantity sent as text with a fraction. It
    // leads to the fallbacks checked at the end: the text "null" as id, the default revenue code
    // and a quantity cut from 3.9 to 3.
    const std::string threeLines = std::string(kLine) + "," + kLine + "," +
                                   R"({"TaxTypeId": 0, "Description": "Free", "Quantity": "3.9", "UnitCost": 9.0,
                                       "Tax": 0.0, "Discount": 0.0})";
    const auto invoices = transform.toInvoiceData({readOrder(order("SO-1", threeLines)), readOrder(order("SO-2"))});
    ASSERT_EQ(invoices.size(), 2u);
    const Invoice& inv = invoices[0];
    EXPECT_EQ(inv.invoiceNumber, "SO-1");
    EXPECT_EQ(inv.billedTo.name, "Amy");
    // Stays empty although the order carries PostalAddress01: the transform does not pass the
    // address on.
    EXPECT_EQ(inv.billedTo.address, "");
    EXPECT_EQ(inv.total.amountTaxExcluded, 100.0);
    EXPECT_EQ(inv.total.amountTaxIncluded, 112.5);
    EXPECT_EQ(inv.total.taxAmount, 12.5);
    EXPECT_EQ(inv.total.discount, 1.5);
    EXPECT_EQ(inv.total.roundOff, 0.0);
    ASSERT_THAT(inv.total.taxes, testing::taxesAre({{"VAT", 7.5, 7.5}, {"CONSUMPTIONTAX", 5.0, 5.0}}));

    ASSERT_EQ(inv.items.size(), 3u);
    const Items& first = inv.items[0];
    EXPECT_EQ(first.id, "11");
    EXPECT_EQ(first.name, "Item 1");
    EXPECT_EQ(first.description, "Rice");
    EXPECT_EQ(first.quantity, 2);
    // UnitCost less the tax on one unit: 50.0 - 10.0 / 2 = 45.0. The unitPrice checked below keeps
    // the full 50.0.
    EXPECT_EQ(first.price, 45.0);
    EXPECT_EQ(first.finalPrice, 100.0);
    EXPECT_EQ(first.unitPrice, 50.0);
    EXPECT_EQ(first.taxAmount, 10.0);
    // The TaxTypeId, 7, is written as text and wins over the default revenue code from the
    // settings, which steps in for 0.
    EXPECT_EQ(first.revenueCode, "7");
    ASSERT_EQ(first.taxes.size(), 2u);
    // 7.5 % of the order's 100.0 is 7.5; of the line's own Exclusive, 90, it would be 6.75.
    EXPECT_EQ(first.taxes[0].amount, 7.5) << "from the order's amount without tax, not the line's";
    EXPECT_EQ(inv.items[1].name, "Item 2");
    EXPECT_EQ(inv.items[2].name, "Item 3");
    EXPECT_EQ(inv.items[2].id, "null");
    EXPECT_EQ(inv.items[2].quantity, 3);
    EXPECT_EQ(inv.items[2].revenueCode, "");
    EXPECT_EQ(invoices[1].items.at(0).name, "Item 1") << "each order counts from 1";
}

// Under the standard break-up the total lists no taxes and the line lists a single one with amount
// and rate 0.0, even though the line has a Tax of 1.0 and both rates are set.
TEST(SageTransform, StandardAndEdgeLines) {
    const sage::SageTransformService standard(TransformSettings{std::string("REV"), TaxBreakUpTypes::standard, 7.5, 5.0});
    // The auto makes a copy of the invoice. A reference from at(0) would dangle, since the vector
    // it points into is gone at the end of this statement.
    const auto inv = standard.toInvoiceData({readOrder(order(
        "", R"({"TaxTypeId": 0, "Description": "d", "Quantity": 0, "UnitCost": 9.0, "Tax": 1.0})"))}).at(0);
    EXPECT_FALSE(inv.invoiceNumber);
    EXPECT_TRUE(inv.total.taxes.empty());
    const Items& line = inv.items.at(0);
    // Dividing the tax of 1.0 by a quantity of 0 would give infinity. With that share left out,
    // the price is the plain UnitCost.
    EXPECT_EQ(line.price, 9.0) << "a quantity of 0 takes no share of the tax";
    EXPECT_TRUE(std::isfinite(line.price));
    EXPECT_EQ(line.revenueCode, "REV");
    ASSERT_EQ(line.taxes.size(), 1u);
    EXPECT_EQ(line.taxes[0].taxCode, "CONSUMPTIONTAX");
    EXPECT_EQ(line.taxes[0].amount, 0.0);
    EXPECT_EQ(line.taxes[0].taxRate, 0.0);

    // In turn these lack Description, Tax and TaxTypeId. One such line makes the whole call throw,
    // so the caller gets no partial list.
    for (const char* broken : {R"({"TaxTypeId": 1, "Quantity": 1, "Tax": 1.0})",
                               R"({"TaxTypeId": 1, "Description": "d", "Quantity": 1})",
                               R"({"Description": "d", "Quantity": 1, "Tax": 1.0})"})
        EXPECT_THROW(standard.toInvoiceData({readOrder(order("X", broken))}), std::invalid_argument) << broken;
    // A missing Total ends in std::invalid_argument, whereas a Total of the wrong type gives a
    // JsonFormatError when the order is read.
    Json noTotal = Json::parse(order("X"));
    noTotal.erase("Total");
    EXPECT_THROW(standard.toInvoiceData({jsonFieldsOf<sage::SageAccountingInvoice>().read(noTotal)}),
                 std::invalid_argument);
}

// The second pair shows that the text is turned into UTF-8 before it is encoded: ü makes two bytes
// there, where Latin-1 would give one.
TEST(SageService, BasicCredential) {
    EXPECT_EQ(sage::SageService::getBase64Authorization("Aladdin", "open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(sage::SageService::getBase64Authorization("ü", ""), "w7w6");
}

}  // namespace
}  // namespace tuvek
