/*
 * Checks the getfoodcourt connector: the time window it asks for, the paging, how strictly replies
 * are read and how orders become invoices. The request and paging tests start a whole integration
 * against a scripted server and look at the recorded requests, the queue and the stored config.
 * The others call orderWindow, readPage or the transform service directly with a context from the
 * test bed. Orders get the time of the run as their creation time, so the conversion takes that
 * time as an argument.
 */
#include "text/isoTime.h"
#include "sourceFixtures.h"
#include "support/connectors/connectorTestBed.h"
#include "integration/connectors/getfoodcourt/transformService.h"
#include "integration/connectors/getfoodcourt/transportService.h"

#include <functional>

namespace tuvek::testing {
namespace {

using getfoodcourt::GetFoodTransformService;

// Adds only the form and the request list; the server, clock, store and queue come from the test
// bed.
class GetFoodCourtTest : public ConnectorTestBed {
protected:
    // Each call gives a fresh copy, so a custom date set in a test stays with that start.
    ThirdPartyConfig getFoodForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::getfoodcourt);
        f.integrationApiToken = "api-token";
        f.defaultIntegrationRevenueCode = "R100";
        return f;
    }
    // Holds the requests of the whole test, across starts and ticks, in the order they came.
    QList<RecordedRequest> fetches() const { return server.requestsTo("/v1/orders-v2/history"); }
};

TEST_F(GetFoodCourtTest, RequestForTheTimerWindowAndForACustomDate) {
    server.enqueue("GET", "/v1/orders-v2/history", ScriptedReply::json(200, text(getFoodPage({}, 0))));
    // Window 10:07 to 10:12 at UTC+1, its start a look-back (2 h) earlier, one hour back.
    startWith(getFoodForm());
    // Worked through: 10:07 less two hours and one more is 07:07 local time, 06:07 in UTC. The end
    // loses only the one hour: 10:12 becomes 09:12, or 08:12 in UTC.
    ASSERT_EQ(fetches().size(), 1);
    EXPECT_EQ(fetches()[0].target,
              "/v1/orders-v2/history?start_time=2024-05-20T06:07:00.000Z&end_time=2024-05-20T08:12:00.000Z"
              "&page_no=1&status=COMPLETED");
    EXPECT_EQ(fetches()[0].header("Authorization"), "Bearer api-token");
    EXPECT_EQ(fetches()[0].header("Content-type"), "application/json");

    // A custom date replaces only the day of the start. The time of day still comes from the
    // window, and the end stays at the present one, so the request spans from 1 May to 20 May.
    ThirdPartyConfig custom = getFoodForm();
    custom.customDate = localTime("2024-05-01T00:00:00");
    startWith(custom);
    ASSERT_EQ(fetches().size(), 2);
    EXPECT_EQ(fetches()[1].target,
              "/v1/orders-v2/history?start_time=2024-05-01T06:07:00.000Z&end_time=2024-05-20T08:12:00.000Z"
              "&page_no=1&status=COMPLETED");
}

TEST_F(GetFoodCourtTest, WindowRule) {
    auto ctx = context();
    ctx.window = {localTime("2024-05-20T10:00:00"), localTime("2024-05-20T10:30:00")};
    auto w = getfoodcourt::orderWindow(ctx);
    EXPECT_EQ(w.start, "2024-05-20T06:00:00.000Z");  // a look-back (2 h) and an hour back
    EXPECT_EQ(w.end, "2024-05-20T08:30:00.000Z");
    // The config is held by a shared pointer, so it is copied before the custom date is set; the
    // object that context() handed out stays unchanged.
    ctx.config = std::make_shared<ThirdPartyConfig>(*ctx.config);
    ctx.config->customDate = localTime("2024-05-01T00:00:00");
    w = getfoodcourt::orderWindow(ctx);
    EXPECT_EQ(w.start, "2024-05-01T06:00:00.000Z");
    EXPECT_EQ(w.end, "2024-05-20T08:30:00.000Z");
    // Just after midnight of the custom day, the look-back and the hour back
    // reach the day before.
    ctx.window = {localTime("2024-05-20T00:30:00"), localTime("2024-05-20T01:00:00")};
    // The day is replaced first and the hours are taken off afterwards: 00:30 on 1 May less three
    // hours is 21:30 on 30 April, 20:30 in UTC. The other order would give a different day.
    w = getfoodcourt::orderWindow(ctx);
    EXPECT_EQ(w.start, "2024-04-30T20:30:00.000Z");
}

// A saved page of 3 must not make the run start there, and after the last page the stored number
// is back at 1 for the next window.
TEST_F(GetFoodCourtTest, ThreePagesInOnePassAndTheCursorRestsAtOne) {
    server.handle("GET", "/v1/orders-v2/history", [](const RecordedRequest& r) {
        const int page = r.target.contains("page_no=3") ? 3 : r.target.contains("page_no=2") ? 2 : 1;
        std::vector<Json> orders;
        // Numbers carry page and position: G100 to G109, G200 to G209 and G300 to G304, 25 in all,
        // matching the total in the reply.
        for (int i = 0; i < (page == 3 ? 5 : 10); ++i) orders.push_back(mealOrder("G" + std::to_string(page * 100 + i)));
        return ScriptedReply::json(200, text(getFoodPage(orders, 25, 10)));
    });
    auto config = configure(getFoodForm());
    services->configs.savePage(config, 3);
    ThirdPartyIntegration(services, config).start();
    waitForRuns();
    ASSERT_EQ(fetches().size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fetches()[i].target.contains(QByteArray::fromStdString("&page_no=" + std::to_string(i + 1))));
    const auto numbers = queuedNumbers();
    ASSERT_EQ(numbers.size(), 25u);
    // First and last number together show that the pages were queued in the order they were read.
    EXPECT_EQ(numbers.front(), "G100");
    EXPECT_EQ(numbers.back(), "G304");
    EXPECT_EQ(storedConfig()->page, 1);
    // The next window starts from page 1 again.
    clock.set("2024-05-20T10:12:42");
    tick();
    ASSERT_EQ(fetches().size(), 6);
    EXPECT_TRUE(fetches()[3].target.contains("&page_no=1&"));
}

// No orders is no failure, but the time of the last success stays unset as well.
TEST_F(GetFoodCourtTest, AnEmptyWindowCallsNeither) {
    server.enqueue("GET", "/v1/orders-v2/history", ScriptedReply::json(200, text(getFoodPage({}, 0))));
    startWith(getFoodForm());
    EXPECT_EQ(fetches().size(), 1);
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);
}

// One change to a good page, with the JSON path that the reader must name for it.
struct KindCase {
    const char* name;
    std::function<void(Json& page)> change;
    const char* member;  // nullptr: still readable
};

// A quantity must be present and an integer, while an amount may be an integer or numeric text.
// Missing meals are accepted. The pagination is strict because the page count is worked out from
// it: a size of 0 would be a division by zero, so it is refused by name.
TEST_F(GetFoodCourtTest, KindsOfTheRecords) {
    const KindCase cases[] = {
        {"as served", [](Json&) {}, nullptr},
        {"quantity 2.0", [](Json& p) { p["data"][0]["meals"][0]["quantity"] = 2.0; }, "data[0].meals[0].quantity"},
        {"no quantity", [](Json& p) { p["data"][0]["meals"][0].erase("quantity"); }, "data[0].meals[0].quantity"},
        {"amount as text", [](Json& p) { p["data"][0]["meals"][0]["amount"] = "107.5"; }, nullptr},
        {"amount 107", [](Json& p) { p["data"][0]["meals"][0]["amount"] = 107; }, nullptr},
        {"amount not a number", [](Json& p) { p["data"][0]["meals"][0]["amount"] = "x"; },
         "data[0].meals[0].amount"},
        {"name a number", [](Json& p) { p["data"][0]["meals"][0]["name"] = 5; }, "data[0].meals[0].name"},
        {"invoice number a number", [](Json& p) { p["data"][0]["invoice_number"] = 5; }, "data[0].invoice_number"},
        {"no meals", [](Json& p) { p["data"][0].erase("meals"); }, nullptr},
        {"no pagination", [](Json& p) { p.erase("pagination"); }, "pagination"},
        {"total 25.0", [](Json& p) { p["pagination"]["total"] = 25.0; }, "pagination.total"},
        {"no size", [](Json& p) { p["pagination"].erase("size"); }, "pagination.size"},
        {"size 0", [](Json& p) { p["pagination"]["size"] = 0; }, "pagination.size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json page = getFoodPage({mealOrder("G1")}, 1);
        c.change(page);
        expectReadAs([&](const RunContext& ctx) { getfoodcourt::readPage(ctx, jsonReply(page)); }, c.member, "data[");
    }
}

// The page count is "total" ÷ "size" rounded up: a page before the last says more follows.
TEST_F(GetFoodCourtTest, PageCounts) {
    // 25 orders at 10 a page make three pages, so page 2 has more and page 3 has not. 20 make
    // exactly two, which guards against one page too many, and a total of 0 must not ask for a
    // second page.
    const auto ctx = context();
    const struct {
        std::int64_t total;
        std::int64_t page;
        bool more;
    } rows[] = {{25, 2, true}, {25, 3, false}, {20, 1, true}, {20, 2, false}, {0, 1, false}};
    for (const auto& row : rows)
        EXPECT_EQ(getfoodcourt::readPage(ctx, jsonReply(getFoodPage({}, row.total, 10)), row.page).more, row.more)
            << row.total << " page " << row.page;
}

// The amount includes both rates: 107.5 is 100 plus 5 and 2.5 percent of it. The meal has one
// text, which serves as both name and description.
TEST_F(GetFoodCourtTest, CompositeConversion) {
    const auto ctx = context();
    const auto orders = getfoodcourt::readPage(ctx, jsonReply(getFoodPage({mealOrder("G1")}, 1))).items;
    const auto now = localTime("2024-05-20T11:00:00");
    const auto invoices =
        GetFoodTransformService({"R100", TaxBreakUpTypes::composite, 5.0, 2.5}).toInvoiceData(orders, now);
    ASSERT_EQ(invoices.size(), 1u);
    const Invoice& inv = invoices[0];
    EXPECT_EQ(inv.invoiceNumber, "G1");
    EXPECT_EQ(inv.billedTo.name, "");
    EXPECT_EQ(inv.createdAt, now);
    expectTaxIncludedLineOfTwo(inv, 5.0, 2.5);  // 107.5 a unit, 215 the line
    ASSERT_EQ(inv.items.size(), 1u);
    EXPECT_EQ(inv.items[0].id, "M1");
    EXPECT_EQ(inv.items[0].name, "Burger");
    EXPECT_EQ(inv.items[0].description, "Burger");
}

// An order without a number gets an empty one here, not a missing value. The amount is kept whole
// at 107.5, with a zero tax entry on the line and none in the total.
TEST_F(GetFoodCourtTest, StandardConversion) {
    const auto ctx = context();
    const auto orders = getfoodcourt::readPage(ctx, jsonReply(getFoodPage({mealOrder(std::nullopt)}, 1))).items;
    const auto invoices = GetFoodTransformService({"R100", TaxBreakUpTypes::standard, 0.0, 0.0})
                              .toInvoiceData(orders, localTime("2024-05-20T11:00:00"));
    ASSERT_EQ(invoices.size(), 1u);
    const Invoice& inv = invoices[0];
    EXPECT_EQ(inv.invoiceNumber, "");
    ASSERT_EQ(inv.items.size(), 1u);
    EXPECT_DOUBLE_EQ(inv.items[0].price, 107.5);
    ASSERT_EQ(inv.items[0].taxes.size(), 1u);
    EXPECT_EQ(inv.items[0].taxes[0].taxCode, "CONSUMPTIONTAX");
    EXPECT_EQ(inv.items[0].taxes[0].amount, 0.0);
    EXPECT_TRUE(inv.total.taxes.empty());
    EXPECT_EQ(inv.total.taxAmount, 0.0);
}

// Goes the whole way from reply to queue, to show that the time handed to the conversion is the
// clock's time at the run and not the window's start, which is on the minute.
TEST_F(GetFoodCourtTest, ServedOrdersAreCreatedAtTheRun) {
    server.enqueue("GET", "/v1/orders-v2/history",
                   ScriptedReply::json(200, text(getFoodPage({mealOrder("G1"), mealOrder("G2")}, 2))));
    startWith(getFoodForm());
    const auto invoices = queued();
    ASSERT_EQ(invoices.size(), 2u);
    EXPECT_EQ(invoices[0]->createdAt, localTime("2024-05-20T10:07:42"));
}

}  // namespace
}  // namespace tuvek::testing
