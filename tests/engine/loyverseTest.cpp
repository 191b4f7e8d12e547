/*
 * Drives the Loyverse connector against a scripted HTTP server and a clock set by hand. Some tests
 * start the schedule and tick it, then look at the request sent, the queue and the stored config.
 * The others skip the schedule and pass built replies straight to readReceipts, and the conversion
 * tests pass its receipts on to the transform service. Local time in these tests is one hour ahead
 * of UTC, so a local 10:12 appears as 09:12Z in a request.
 */
#include "text/isoTime.h"
#include "sourceFixtures.h"
#include "support/connectors/connectorTestBed.h"
#include "support/connectors/taxesAre.h"
#include "integration/connectors/loyverse/transformService.h"
#include "integration/connectors/loyverse/transportService.h"

#include <cmath>
#include <functional>

namespace tuvek::testing {
namespace {

using loyverse::LoyverseTransformService;

class LoyverseTest : public ConnectorTestBed {
protected:
    // The token set here must come back in the Authorization header as "Bearer api-token". Each
    // call builds a new form, so a test can change its copy without touching another's.
    ThirdPartyConfig loyverseForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::loyverse);
        f.integrationApiToken = "api-token";
        return f;
    }
    // Counts from the start of the test and not from the last start of the schedule, which is why
    // the second schedule's request is found at index 1.
    QList<RecordedRequest> fetches() const { return server.requestsTo("/v1.0/receipts"); }
    // Goes through the real reader first, so a receipt changed by a test must still be readable
    // before its conversion is checked. The settings are, in order, the revenue code, the tax
    // break-up, the VAT rate and the consumption tax rate.
    std::vector<Invoice> convert(const Json& replyJson, TransformSettings settings) const {
        return LoyverseTransformService(std::move(settings)).toInvoiceData(loyverse::readReceipts(context(), jsonReply(replyJson)).receipts);
    }
};

// The end is the tick's minute in UTC: 10:12:42 local becomes 09:12:00Z, seconds dropped. The
// start, 07:07Z, lies 2 h 5 min before it.
TEST_F(LoyverseTest, RequestForTheTimerWindowAndForACustomDate) {
    server.enqueue("GET", "/v1.0/receipts", ScriptedReply::json(200, text(loyverseReply({}))));
    startWith(loyverseForm());
    waitForRuns();
    EXPECT_TRUE(fetches().isEmpty());  // no run at start
    clock.set("2024-05-20T10:12:42");
    tick();
    ASSERT_EQ(fetches().size(), 1);
    EXPECT_EQ(fetches()[0].target,
              "/v1.0/receipts?created_at_min=2024-05-20T07:07:00.000Z&created_at_max=2024-05-20T09:12:00.000Z");
    EXPECT_EQ(fetches()[0].header("Authorization"), "Bearer api-token");
    EXPECT_EQ(fetches()[0].header("Content-type"), "application/json");

    // A custom date replaces both ends of the window by that local day, midnight to midnight. The
    // clock then has no say: 1 May local runs from 23:00Z on 30 April to 23:00Z on 1 May.
    ThirdPartyConfig custom = loyverseForm();
    custom.customDate = localTime("2024-05-01T00:00:00");
    startWith(custom);
    clock.set("2024-05-20T10:17:42");
    tick();
    ASSERT_EQ(fetches().size(), 2);
    EXPECT_EQ(fetches()[1].target,
              "/v1.0/receipts?created_at_min=2024-04-30T23:00:00.000Z&created_at_max=2024-05-01T23:00:00.000Z");
}

TEST_F(LoyverseTest, EmptyReplyAndReceiptsInOrder) {
    // The first request gets an empty list and every later one gets two receipts, so one handler
    // serves both ticks.
    int served = 0;
    server.handle("GET", "/v1.0/receipts", [&](const RecordedRequest&) {
        return ScriptedReply::json(200, text(served++ == 0 ? loyverseReply({})
                                                           : loyverseReply({loyverseReceipt("2-1002"),
                                                                            loyverseReceipt("2-1001")})));
    });
    // The queue is only counted below; the order is taken from this hook. The receipts are served
    // with the higher number first, so sorting by number would show up as a changed order.
    std::vector<std::string> handed;  // in the order they reach the queue
    beforeQueue = [&](const Invoice& i) { handed.push_back(i.invoiceNumber.value_or("")); };
    startWith(loyverseForm());
    clock.set("2024-05-20T10:12:42");
    tick();
    // An empty reply counts neither as a failure nor as a success. Were it recorded as a success,
    // the next window could start from a run that had found nothing.
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);

    clock.set("2024-05-20T10:17:42");
    tick();
    EXPECT_EQ(handed, (std::vector<std::string>{"2-1002", "2-1001"}));
    EXPECT_EQ(queued().size(), 2u);
    // The success keeps the tick's full time, seconds included, though the window sent to the
    // server is cut to the minute.
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, localTime("2024-05-20T10:17:42"));
}

// One change to a readable receipt, with the path the error must name when that change makes it
// unreadable.
struct KindCase {
    const char* name;
    std::function<void(Json& receipt)> change;
    const char* member;  // nullptr: still readable
};

// The reader tells JSON integers from decimals and doesn't convert between them. total_money must
// be a decimal, so 25 fails while 2.5e1, the same value, passes; quantity must be an integer, so
// 2.0 fails. The money amount of a line tax also takes an integer, 20, but not text. Null is
// allowed field by field: a tax rate may be null, total_tax may not.
TEST_F(LoyverseTest, KindsOfTheRecords) {
    const KindCase cases[] = {
        {"as served", [](Json&) {}, nullptr},
        {"total_money 25", [](Json& r) { r["total_money"] = 25; }, "receipts[0].total_money"},
        {"total_money 2.5e1", [](Json& r) { r["total_money"] = Json::parse("2.5e1"); }, nullptr},
        {"total_money as text", [](Json& r) { r["total_money"] = "25.0"; }, "receipts[0].total_money"},
        {"total_tax 20.5", [](Json& r) { r["total_tax"] = 20.5; }, nullptr},
        {"total_tax null", [](Json& r) { r["total_tax"] = nullptr; }, "receipts[0].total_tax"},
        {"receipt number a number", [](Json& r) { r["receipt_number"] = 5; }, "receipts[0].receipt_number"},
        {"no employee", [](Json& r) { r["employee_id"] = nullptr; }, "receipts[0].employee_id"},
        {"created_at not a time", [](Json& r) { r["created_at"] = "yesterday"; }, "receipts[0].created_at"},
        {"cancelled_at a time", [](Json& r) { r["cancelled_at"] = "2024-05-20T10:00:00.000Z"; }, nullptr},
        {"cancelled_at a number", [](Json& r) { r["cancelled_at"] = 5; }, "receipts[0].cancelled_at"},
        {"tip null", [](Json& r) { r["tip"] = nullptr; }, nullptr},
        {"tip 1", [](Json& r) { r["tip"] = 1; }, "receipts[0].tip"},
        {"customer a number", [](Json& r) { r["customer_id"] = 7; }, nullptr},
        {"quantity 2.0", [](Json& r) { r["line_items"][0]["quantity"] = 2.0; }, "receipts[0].line_items[0].quantity"},
        {"price 115", [](Json& r) { r["line_items"][0]["price"] = 115; }, "receipts[0].line_items[0].price"},
        {"line total_discount null", [](Json& r) { r["line_items"][0]["total_discount"] = nullptr; }, nullptr},
        {"no line taxes", [](Json& r) { r["line_items"][0].erase("line_taxes"); }, "receipts[0].line_items[0].line_taxes"},
        {"tax amount 20", [](Json& r) { r["line_items"][0]["line_taxes"][0]["money_amount"] = 20; }, nullptr},
        {"tax amount as text", [](Json& r) { r["line_items"][0]["line_taxes"][0]["money_amount"] = "20"; },
         "receipts[0].line_items[0].line_taxes[0].money_amount"},
        {"tax rate null", [](Json& r) { r["total_taxes"][0]["rate"] = nullptr; }, nullptr},
        {"payment amount 230", [](Json& r) { r["payments"][0]["money_amount"] = 230; }, "receipts[0].payments[0].money_amount"},
        {"no payments", [](Json& r) { r.erase("payments"); }, "receipts[0].payments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one change can't leak into the next.
        Json receipt = loyverseReceipt("1");
        c.change(receipt);
        const Json page = loyverseReply({receipt});
        expectReadAs([&](const RunContext& ctx) { loyverse::readReceipts(ctx, jsonReply(page)); }, c.member,
                     "receipts[");
    }
    // A reply without a list of receipts is no reply either.
    EXPECT_THROW(loyverse::readReceipts(context(), jsonReply(Json::object())), std::runtime_error);
    EXPECT_THROW(loyverse::readReceipts(context(), jsonReply(Json::array())), std::runtime_error);
}

// The cursor is the sign that more receipts of the window follow: a text
// that is not empty. Of another kind the reply cannot say where the rest is.
TEST_F(LoyverseTest, TheCursor) {
    // The first three cases all mean the last page and read as an empty text. The number must
    // fail: treated as no cursor, it would end the reading and lose the remaining receipts without
    // a trace.
    const struct {
        const char* name;
        std::optional<Json> cursor;  // nullopt: no member
        std::string read;
        const char* member;  // the reply fails naming it
    } cases[] = {
        {"none", std::nullopt, "", nullptr},
        {"null", Json(nullptr), "", nullptr},
        {"empty", Json(""), "", nullptr},
        {"a text", Json("c2=+/"), "c2=+/", nullptr},
        {"a number", Json(2), "", "cursor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json page = loyverseReply({loyverseReceipt("1")});
        if (c.cursor) page["cursor"] = *c.cursor;
        expectReadAs(
            [&](const RunContext& ctx) { EXPECT_EQ(loyverse::readReceipts(ctx, jsonReply(page)).cursor, c.read); },
            c.member, "receipts[");
    }
    // Sent back as one query value, encoded.
    const Request next = loyverse::receiptsRequest({"http://127.0.0.1:1", "t"}, context().window, "c2=+/&x");
    // The "=", "+" and "&" must be escaped, while "/" may stay. A bare "&" would cut the cursor
    // short and start a parameter named x, and a bare "+" can be read as a space.
    EXPECT_TRUE(next.target().toEncoded().endsWith("&cursor=c2%3D%2B/%26x")) << next.target().toEncoded().toStdString();
}

// In the composite break-up the rates of the settings replace the receipt's own tax. Both are
// taken from the tax-included total: 10 % of 230 is 23 and 5 % is 11.5.
TEST_F(LoyverseTest, CompositeConversion) {
    const auto invoices = convert(loyverseReply({loyverseReceipt("2-1001")}), {std::nullopt, TaxBreakUpTypes::composite, 10.0, 5.0});
    ASSERT_EQ(invoices.size(), 1u);
    const Invoice& inv = invoices[0];
    EXPECT_EQ(inv.invoiceNumber, "2-1001");
    // The fixture's customer id is left as it is here, and the name becomes the text "null", not
    // an empty one. StandardConversion sets an id and gets that as the name.
    EXPECT_EQ(inv.billedTo.name, "null");
    EXPECT_EQ(inv.createdAt, *parseIsoDateTime("2024-05-20T09:30:00.000Z"));
    ASSERT_THAT(inv.total.taxes,
                taxesAre({{"VAT", 23.0, 10.0}, {"CONSUMPTIONTAX", 11.5, 5.0}}, Amounts::withinFourUlps));
    // 230 - (23 + 11.5) = 195.5.
    EXPECT_DOUBLE_EQ(inv.total.amountTaxExcluded, 195.5);
    EXPECT_DOUBLE_EQ(inv.total.taxAmount, 34.5);
    EXPECT_DOUBLE_EQ(inv.total.amountTaxIncluded, 230.0);
    ASSERT_EQ(inv.items.size(), 1u);
    const Items& line = inv.items[0];
    EXPECT_EQ(line.id, "I1");
    EXPECT_EQ(line.name, "Rice");
    EXPECT_EQ(line.description, "Rice");
    ASSERT_EQ(line.taxes.size(), 2u);  // no zero fill: it has a consumption tax
    EXPECT_DOUBLE_EQ(line.taxes[0].amount, 23.0);
    EXPECT_DOUBLE_EQ(line.taxes[1].amount, 11.5);
    // The price is per unit and without tax: 115 - 34.5 / 2 = 97.75.
    EXPECT_DOUBLE_EQ(line.price, 97.75);
    EXPECT_DOUBLE_EQ(line.unitPrice, 115.0);
    EXPECT_DOUBLE_EQ(line.finalPrice, 230.0);
    // This stays the receipt's own line tax, 20, although the taxes listed on the same line add up
    // to 34.5.
    EXPECT_DOUBLE_EQ(line.taxAmount, 20.0);
    // With no revenue code in the settings, the line takes one from its tax. StandardConversion
    // sets R100, which wins over it.
    EXPECT_EQ(line.revenueCode, "T1");
}

// In the standard break-up the receipt's own taxes are used and the two rates in the settings,
// both 0 here, play no part.
TEST_F(LoyverseTest, StandardConversion) {
    Json receipt = loyverseReceipt("2-1001");
    receipt["customer_id"] = "C9";
    const auto invoices = convert(loyverseReply({receipt}), {"R100", TaxBreakUpTypes::standard, 0.0, 0.0});
    ASSERT_EQ(invoices.size(), 1u);
    const Invoice& inv = invoices[0];
    EXPECT_EQ(inv.billedTo.name, "C9");
    // The receipt's own, no fill.
    ASSERT_THAT(inv.total.taxes, taxesAre({{"VAT", 20.0, 10.0}}, Amounts::withinFourUlps));
    // 230 less the receipt's own tax of 20.
    EXPECT_DOUBLE_EQ(inv.total.amountTaxExcluded, 210.0);
    const Items& line = inv.items[0];
    // Unlike the receipt's total, a line that has no consumption tax gets one of amount 0 added
    // after its VAT.
    ASSERT_EQ(line.taxes.size(), 2u);
    EXPECT_EQ(line.taxes[0].taxCode, "VAT");
    EXPECT_EQ(line.taxes[1].taxCode, "CONSUMPTIONTAX");
    EXPECT_EQ(line.taxes[1].amount, 0.0);
    // 115 - 20 / 2 = 105, the tax being spread over the quantity of 2.
    EXPECT_DOUBLE_EQ(line.price, 105.0);
    EXPECT_EQ(line.revenueCode, "R100");
}

// Both extra lines are copies of the fixture's first line, so each differs from it in one member
// only. The original stays at index 0, the exempt line is 1 and the line of quantity 0 is 2.
TEST_F(LoyverseTest, LinesWithoutTaxesOrQuantity) {
    Json receipt = loyverseReceipt("2-1001");
    Json exempt = receipt["line_items"][0];
    exempt["line_taxes"] = Json::array();
    Json none = receipt["line_items"][0];
    none["quantity"] = 0;
    receipt["line_items"].push_back(exempt);
    receipt["line_items"].push_back(none);
    const auto invoices = convert(loyverseReply({receipt}), {std::nullopt, TaxBreakUpTypes::standard, 0.0, 0.0});
    ASSERT_EQ(invoices.size(), 1u);
    const auto& lines = invoices[0].items;
    ASSERT_EQ(lines.size(), 3u);
    // Tax-exempt: no tax, no revenue code of a tax.
    EXPECT_EQ(lines[1].taxAmount, 0.0);
    EXPECT_EQ(lines[1].revenueCode, "");
    // No tax to take off, so the price equals the unit price.
    EXPECT_DOUBLE_EQ(lines[1].price, 115.0);
    // The zero consumption tax is added even where the line has no tax at all, so the list isn't
    // empty.
    ASSERT_EQ(lines[1].taxes.size(), 1u);
    EXPECT_EQ(lines[1].taxes[0].taxCode, "CONSUMPTIONTAX");
    // Quantity 0: no share of the tax per unit.
    EXPECT_TRUE(std::isfinite(lines[2].price));
    EXPECT_DOUBLE_EQ(lines[2].price, 115.0);
}

}  // namespace
}  // namespace tuvek::testing
