/*
 * Checks the eposV4 source at three depths: whole scheduled runs against the scripted server, the
 * reading of single JSON members, and the conversion of transactions into invoices. The cases take
 * a good transaction from eposTransaction, spoil one member, and expect an error that names its
 * path, such as [0].Taxes[0].Amount. Reading and conversion are separate steps: a wrong kind is
 * caught by the first, a missing value the invoice needs by the second. In a scheduled run either
 * one costs only the record concerned, and the others are still queued.
 */
#include "sourceFixtures.h"
#include "support/connectors/connectorTestBed.h"
#include "support/connectors/taxesAre.h"
#include "text/isoTime.h"
#include "text/jsonText.h"
#include "integration/connectors/epos/eposTransformService.h"
#include "integration/connectors/epos/eposTransportService.h"

#include <cmath>
#include <functional>

namespace tuvek::testing {
namespace {

using epos::EposTransformSerivceV4;

// Supplies the eposV4 settings and short ways to build replies, read them and convert them.
class EposTest : public ConnectorTestBed {
protected:
    // The version setting is used as the path prefix of each request, and the token is sent as it
    // stands after "Basic ".
    ThirdPartyConfig eposForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::eposV4);
        f.integrationApiVersion = "/api/v4";
        f.integrationApiToken = "dXNlcjpwYXNz";
        return f;
    }
    // Picks out the transaction requests by path prefix, so that other requests to the server do
    // not count.
    QList<RecordedRequest> fetches() const {
        QList<RecordedRequest> out;
        for (const auto& r : server.requests)
            if (r.path().startsWith("/api/v4/Transaction/GetByDate/")) out << r;
        return out;
    }
    static Reply reply(const Json& json) { return jsonReply(json); }
    // Runs both steps, reading and then converting, with no server or schedule involved. Errors
    // from the conversion reach the caller.
    std::vector<Invoice> convert(const Json& replyJson, TransformSettings settings) const {
        return EposTransformSerivceV4(std::move(settings)).toInvoiceData(epos::readTransactions(context(), reply(replyJson)));
    }
    // Starts from an explicit array, so an empty list gives [] and not null.
    static Json list(std::vector<Json> items) {
        Json out = Json::array();
        for (auto& i : items) out.push_back(std::move(i));
        return out;
    }
};

// Follows four ticks five minutes apart and checks how the requested window moves after empty and
// non-empty replies.
TEST_F(EposTest, RequestPathHeadersAndTheWindow) {
    const QByteArray path = "/api/v4/Transaction/GetByDate/";
    // The addresses carry the expected windows, so a reply is found only if the run asks for
    // exactly these times. The first window, 10:07 to 10:12, is asked for from 08:07.
    server.enqueue("GET", path + "2024-05-20T08:07:00.000/2024-05-20T10:12:00.000", ScriptedReply::json(200, "[]"));
    // The first reply was empty and left no last success, so this start comes from the schedule's
    // own window: 10:12 less two hours is 08:12.
    server.enqueue("GET", path + "2024-05-20T08:12:00.000/2024-05-20T10:17:00.000",
                   ScriptedReply::json(200, text(list({eposTransaction(1)}))));
    // Each window starts a look-back (2 h) before its start. After a success
    // the window starts from its minute, and stays there while nothing comes.
    server.enqueue("GET", path + "2024-05-20T08:17:00.000/2024-05-20T10:22:00.000", ScriptedReply::json(200, "[]"));
    // The empty third reply left the last success at 10:17, so the start stays at 08:17 while the
    // end moves on to 10:27.
    server.enqueue("GET", path + "2024-05-20T08:17:00.000/2024-05-20T10:27:00.000", ScriptedReply::json(200, "[]"));
    configure(eposForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_TRUE(fetches().isEmpty());  // no run at start

    // The seconds are dropped from the window: a tick at 10:12:42 asks for data up to
    // 10:12:00.000.
    clock.set("2024-05-20T10:12:42");
    tick();  // [] queues nothing and records nothing
    ASSERT_EQ(fetches().size(), 1);
    EXPECT_EQ(fetches()[0].method, "GET");
    EXPECT_EQ(fetches()[0].header("Authorization"), "Basic dXNlcjpwYXNz");
    EXPECT_EQ(fetches()[0].header("Content-type"), "application/json");
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
    // An empty reply is neither a failure nor a success, so both records stay untouched.
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);

    clock.set("2024-05-20T10:17:42.500");
    tick();
    EXPECT_EQ(queued().size(), 1u);
    // The stored success keeps the full time of the run, with milliseconds. It is cut to the
    // minute only when the next window is built.
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, localTime("2024-05-20T10:17:42.500"));

    clock.set("2024-05-20T10:22:42");
    tick();
    clock.set("2024-05-20T10:27:42");
    tick();
    ASSERT_EQ(fetches().size(), 4);
    EXPECT_EQ(fetches()[3].target, path + "2024-05-20T08:17:00.000/2024-05-20T10:27:00.000");
    const auto saved = storedConfig();
    // The streamed text is evaluated only if the check fails, and then the list has a first
    // element.
    EXPECT_TRUE(saved->failedFetches.empty()) << saved->failedFetches.front();
    // Two empty runs later it is still the time of the one run that queued something.
    EXPECT_EQ(saved->lastSuccessfulFetch, localTime("2024-05-20T10:17:42.500"));
}

// Builds the window and the request directly from a context, without a tick.
TEST_F(EposTest, TheWindowStartsAtTheMinuteOfTheLastSuccess) {
    auto config = configure(eposForm());
    // Lies after the window's end of 10:12. Cut to 10:42 and moved back two hours, it gives a
    // start of 08:42, which is still before that end.
    config->lastSuccessfulFetch = localTime("2024-05-20T10:42:37.500");
    const RunContext ctx = context(config);
    const auto window = epos::eposWindow(ctx);
    EXPECT_EQ(window.start, "2024-05-20T08:42:00.000");  // a look-back (2 h) before it
    EXPECT_EQ(window.end, "2024-05-20T10:12:00.000");
    // The whole address is compared in its encoded form, so the colons in the times have to go out
    // unescaped.
    const Request request = epos::transactionsRequest(epos::eposSettings(ctx), window);
    EXPECT_EQ(
        request.target().toEncoded(),
        server.baseUrl().toUtf8() + "/api/v4/Transaction/GetByDate/2024-05-20T08:42:00.000/2024-05-20T10:12:00.000");
}

// One way to spoil a good transaction, with the path that the error must then name.
struct KindCase {
    const char* name;
    // Edits the transaction in place.
    std::function<void(Json& transaction)> change;
    const char* member;  // nullptr: still readable
};

// Which JSON kinds the reader accepts for each member. Null passes for Id, ReferenceCode and
// Taxes, but a value of the wrong kind is refused even where the number would be the same.
TEST_F(EposTest, KindsOfTheRecords) {
    // The return type is spelled out because a lambda would otherwise return a copy, and the cases
    // would change that copy instead of the transaction.
    auto line = [](Json& t) -> Json& { return t["TransactionItems"][0]; };
    // Amounts must be written as decimals: 230 is refused, while 2.3e2 is read as a floating-point
    // number and passes. Whole-number members work the other way round, so Id 5.0 and Quantity 2.0
    // are refused.
    const KindCase cases[] = {
        {"as served", [](Json&) {}, nullptr},
        {"TotalAmount 230", [](Json& t) { t["TotalAmount"] = 230; }, "[0].TotalAmount"},
        {"TotalAmount 2.3e2", [](Json& t) { t["TotalAmount"] = Json::parse("2.3e2"); }, nullptr},
        {"TotalAmount as text", [](Json& t) { t["TotalAmount"] = "230.0"; }, "[0].TotalAmount"},
        {"Id 5.0", [](Json& t) { t["Id"] = 5.0; }, "[0].Id"},
        {"Id null", [](Json& t) { t["Id"] = nullptr; }, nullptr},
        {"ReferenceCode null", [](Json& t) { t["ReferenceCode"] = nullptr; }, nullptr},
        {"ReferenceCode 5", [](Json& t) { t["ReferenceCode"] = 5; }, "[0].ReferenceCode"},
        {"DateTime not a time", [](Json& t) { t["DateTime"] = "yesterday"; }, "[0].DateTime"},
        {"Gratuity 1.5", [](Json& t) { t["Gratuity"] = 1.5; }, "[0].Gratuity"},
        {"AdjustStock text", [](Json& t) { t["AdjustStock"] = "yes"; }, "[0].AdjustStock"},
        {"Taxes null", [](Json& t) { t["Taxes"] = nullptr; }, nullptr},
        {"Taxes an object", [](Json& t) { t["Taxes"] = Json::object(); }, "[0].Taxes"},
        {"tax Amount 20", [](Json& t) { t["Taxes"][0]["Amount"] = 20; }, "[0].Taxes[0].Amount"},
        {"tax TransactionId 5.0", [](Json& t) { t["Taxes"][0]["TransactionId"] = 5.0; }, "[0].Taxes[0].TransactionId"},
        {"Table Covers text", [](Json& t) { t["Table"]["Covers"] = "2"; }, "[0].Table.Covers"},
        {"Tender Amount 230", [](Json& t) { t["Tenders"][0]["Amount"] = 230; }, "[0].Tenders[0].Amount"},
        {"detail ShowOnTill 1", [](Json& t) { t["TransactionDetails"][0]["ShowOnTill"] = 1; },
         "[0].TransactionDetails[0].ShowOnTill"},
        {"other Amount 1", [](Json& t) { t["OtherItems"][0]["Amount"] = 1; }, "[0].OtherItems[0].Amount"},
        {"misc UnitPrice 5.5", [](Json& t) { t["MiscProductItems"][0]["UnitPrice"] = 5.5; },
         "[0].MiscProductItems[0].UnitPrice"},
        {"line Quantity 2.0", [&](Json& t) { line(t)["Quantity"] = 2.0; }, "[0].TransactionItems[0].Quantity"},
        {"line UnitPrice 115", [&](Json& t) { line(t)["UnitPrice"] = 115; }, "[0].TransactionItems[0].UnitPrice"},
        {"line DiscountAmount 1", [&](Json& t) { line(t)["DiscountAmount"] = 1; },
         "[0].TransactionItems[0].DiscountAmount"},
        {"line tax TransactionItemId 77.0", [&](Json& t) { line(t)["Taxes"][0]["TransactionItemId"] = 77.0; },
         "[0].TransactionItems[0].Taxes[0].TransactionItemId"},
        {"container fee Amount 0.5", [&](Json& t) { line(t)["ContainerFees"]["Amount"] = 0.5; },
         "[0].TransactionItems[0].ContainerFees.Amount"},
        {"measurement unit 3", [&](Json& t) { line(t)["MeasurementDetails"]["MeasurementUnit"] = 3; },
         "[0].TransactionItems[0].MeasurementDetails.MeasurementUnit"},
        {"MultipleChoiceItems [1]", [&](Json& t) { line(t)["MultipleChoiceItems"] = Json::parse("[1]"); },
         "[0].TransactionItems[0].MultipleChoiceItems[0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json t = eposTransaction(1);
        c.change(t);
        // The transaction stands alone in the reply, so the expected paths begin with [0].
        expectReadAs([&](const RunContext& ctx) { epos::readTransactions(ctx, reply(list({t}))); }, c.member, "[0]");
        // Beside a good one, only the bad one is left out.
        const RunContext ctx = context(std::make_shared<ThirdPartyConfig>());
        // Of the two records one remains if the member is bad, and both if it is readable.
        EXPECT_EQ(epos::readTransactions(ctx, reply(list({eposTransaction(2), t}))).size(), c.member ? 1u : 2u);
    }
    // An absent reference is read as empty text and does not make the record bad.
    Json noReference = eposTransaction(1);
    noReference.erase("ReferenceCode");
    EXPECT_EQ(epos::readTransactions(context(), reply(list({noReference})))[0].referenceCode, "");
    // A reply that is not an array fails the run; an element that is no object is a bad record.
    EXPECT_THROW(epos::readTransactions(context(), reply(Json::object())), std::runtime_error);
    // The element itself is at fault here, so the path of the error and the path of the record are
    // the same.
    expectReadAs([&](const RunContext& ctx) { epos::readTransactions(ctx, reply(Json::parse("[1]"))); }, "[0]", "[0]");
    EXPECT_TRUE(epos::readTransactions(context(), reply(Json::array())).empty());
}

// A whole run with one bad record of three: the good ones are queued in order, and the failure is
// recorded beside them.
TEST_F(EposTest, AnUnreadableTransactionIsLeftOutAndTheOthersQueued) {
    Json bad = eposTransaction(2);
    // A whole number where a decimal is required, which the reader refuses.
    bad["TotalAmount"] = 230;
    server.enqueue("GET", "/api/v4/Transaction/GetByDate/2024-05-20T08:07:00.000/2024-05-20T10:12:00.000",
                   ScriptedReply::json(200, text(list({eposTransaction(1), bad, eposTransaction(3)}))));
    configure(eposForm());
    ASSERT_TRUE(startFromStore());
    clock.set("2024-05-20T10:12:42");
    tick();
    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"1", "3"}));
    ASSERT_EQ(storedConfig()->failedFetches.size(), 1u);
    // The message counts records from 1 but gives the JSON path from 0, so record 2 appears as
    // [1].
    EXPECT_NE(storedConfig()->failedFetches[0].find("eposV4: record 2 of 3 was left out: Wrong type for \"[1].TotalAmount\""),
              std::string::npos)
        << storedConfig()->failedFetches[0];
    // The window moves on: the next run does not read the bad one again.
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.now());
}

// With the standard type the taxes come from the source, and the configured rates, here 0.0, play
// no part in the totals.
TEST_F(EposTest, StandardConversion) {
    // The settings are given in order: revenue code, break-up type, VAT rate, consumption tax
    // rate.
    const auto invoices = convert(list({eposTransaction(1001)}), {std::nullopt, TaxBreakUpTypes::standard, 0.0, 0.0});
    ASSERT_EQ(invoices.size(), 1u);
    const Invoice& inv = invoices[0];
    EXPECT_EQ(inv.invoiceNumber, "1001");
    EXPECT_EQ(inv.billedTo.name, "");
    EXPECT_EQ(inv.billedTo.email, "");
    EXPECT_EQ(inv.createdAt, localTime("2024-05-20T09:30:00"));
    EXPECT_EQ(isoText(inv.createdAt), "2024-05-20T09:30:00.000");  // posted without a zone
    // The three totals belong together: 230.0 with tax less 20.0 tax leaves 210.0.
    EXPECT_DOUBLE_EQ(inv.total.amountTaxExcluded, 210.0);
    EXPECT_DOUBLE_EQ(inv.total.amountTaxIncluded, 230.0);
    EXPECT_DOUBLE_EQ(inv.total.taxAmount, 20.0);
    EXPECT_EQ(inv.total.discount, 0.0);
    ASSERT_THAT(inv.total.taxes, taxesAre({{"VAT", 20.0, 10.0}}));  // the source's own, no zero fill
    ASSERT_EQ(inv.items.size(), 1u);
    const Items& line = inv.items[0];
    EXPECT_EQ(line.id, "301");
    EXPECT_EQ(line.name, "Item 1");
    EXPECT_EQ(line.description, "");
    EXPECT_EQ(line.quantity, 2);
    // Price is per unit and without tax, while finalPrice covers the whole line with tax: 2 x
    // 105.0 + 20.0 = 230.0.
    EXPECT_DOUBLE_EQ(line.price, 105.0);
    EXPECT_DOUBLE_EQ(line.unitPrice, 105.0);
    EXPECT_DOUBLE_EQ(line.finalPrice, 230.0);
    EXPECT_DOUBLE_EQ(line.taxAmount, 20.0);
    EXPECT_EQ(line.discount, 0.0);
    // With no revenue code configured, the TransactionItemId of the line's tax is used, as text.
    EXPECT_EQ(line.revenueCode, "77");
    // Unlike the totals, a line without a consumption tax gets one with amount and rate zero.
    ASSERT_THAT(line.taxes, taxesAre({{"VAT", 20.0}, {"CONSUMPTIONTAX", 0.0, 0.0}}));
    // The filled-in entry has no rate type, as there is no source tax to take one from.
    EXPECT_FALSE(line.taxes[1].taxRateType);

    // A configured revenue code wins over the line tax's id.
    const auto coded = convert(list({eposTransaction(1001)}), {"R100", TaxBreakUpTypes::standard, 0.0, 0.0});
    EXPECT_EQ(coded[0].items[0].revenueCode, "R100");
}

// The composite type works out the taxes from the configured rates on the transaction's net total,
// and gives each line the same full amounts.
TEST_F(EposTest, CompositeConversionPutsTheWholeSplitOnEveryLine) {
    Json two = eposTransaction(1002);
    // A copy of the first line with another ProductId. TotalAmount is not raised, so both
    // transactions are expected to have the same totals.
    Json second = two["TransactionItems"][0];
    second["ProductId"] = 302;
    two["TransactionItems"].push_back(second);
    const auto invoices =
        convert(list({eposTransaction(1001), two}), {std::nullopt, TaxBreakUpTypes::composite, 10.0, 5.0});
    ASSERT_EQ(invoices.size(), 2u);
    for (const Invoice& inv : invoices) {
        SCOPED_TRACE(*inv.invoiceNumber);
        // Worked out from the net 210.0: 10 percent is 21.0 and 5 percent is 10.5. The comparison
        // allows for rounding in the last binary digits.
        ASSERT_THAT(inv.total.taxes,
                    taxesAre({{"VAT", 21.0, 10.0}, {"CONSUMPTIONTAX", 10.5, 5.0}}, Amounts::withinFourUlps));
        // The split adds up to 31.5, but the tax total is not replaced by that sum.
        EXPECT_DOUBLE_EQ(inv.total.taxAmount, 20.0);  // still the source's
        EXPECT_DOUBLE_EQ(inv.total.amountTaxExcluded, 210.0);
        for (std::size_t i = 0; i < inv.items.size(); ++i) {
            const Items& line = inv.items[i];
            // Line names come from the position, counted from 1 within each transaction.
            EXPECT_EQ(line.name, "Item " + std::to_string(i + 1));
            ASSERT_EQ(line.taxes.size(), 2u);  // no zero fill: it has a consumption tax
            // The amounts are not divided among the lines: both lines of transaction 1002 carry
            // 21.0 and 10.5.
            EXPECT_DOUBLE_EQ(line.taxes[0].amount, 21.0);
            EXPECT_DOUBLE_EQ(line.taxes[1].amount, 10.5);
        }
    }
    ASSERT_EQ(invoices[1].items.size(), 2u);
    EXPECT_EQ(invoices[1].items[1].id, "302");
}

// Members that may be absent when reading but are needed to build an invoice. The error names the
// first one missing by its path.
TEST_F(EposTest, WhatTheConversionCannotGoWithout) {
    auto line = [](Json& t) -> Json& { return t["TransactionItems"][0]; };
    // The changed transaction comes second on the page, so the paths begin with [1]. A null counts
    // as missing, as the TotalAmount case shows.
    const KindCase cases[] = {
        {"no DateTime", [](Json& t) { t.erase("DateTime"); }, "[1].DateTime"},
        {"no Taxes", [](Json& t) { t.erase("Taxes"); }, "[1].Taxes"},
        {"no TotalAmount", [](Json& t) { t["TotalAmount"] = nullptr; }, "[1].TotalAmount"},
        {"no DiscountValue", [](Json& t) { t.erase("DiscountValue"); }, "[1].DiscountValue"},
        {"no TransactionItems", [](Json& t) { t.erase("TransactionItems"); }, "[1].TransactionItems"},
        {"tax without Amount", [](Json& t) { t["Taxes"][0].erase("Amount"); }, "[1].Taxes[0].Amount"},
        {"tax without Name", [](Json& t) { t["Taxes"][0].erase("Name"); }, "[1].Taxes[0].Name"},
        {"line without UnitPrice", [&](Json& t) { line(t).erase("UnitPrice"); }, "[1].TransactionItems[0].UnitPrice"},
        {"line without Quantity", [&](Json& t) { line(t).erase("Quantity"); }, "[1].TransactionItems[0].Quantity"},
        {"line without UnitPriceExcTax", [&](Json& t) { line(t).erase("UnitPriceExcTax"); },
         "[1].TransactionItems[0].UnitPriceExcTax"},
        {"line without Taxes", [&](Json& t) { line(t).erase("Taxes"); }, "[1].TransactionItems[0].Taxes"},
        {"line tax without TransactionItemId", [&](Json& t) { line(t)["Taxes"][0].erase("TransactionItemId"); },
         "[1].TransactionItems[0].Taxes[0].TransactionItemId"},
        {"line tax without Rate", [&](Json& t) { line(t)["Taxes"][0].erase("Rate"); },
         "[1].TransactionItems[0].Taxes[0].Rate"},
        {"empty line Taxes", [&](Json& t) { line(t)["Taxes"] = Json::array(); }, nullptr},
        {"no Id", [](Json& t) { t.erase("Id"); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json t = eposTransaction(2);
        c.change(t);
        const Json page = list({eposTransaction(1), t});
        // No member means the gap is tolerated, and both transactions have to come out.
        if (!c.member) {
            EXPECT_EQ(convert(page, {std::nullopt, TaxBreakUpTypes::standard, 0.0, 0.0}).size(), 2u);
            continue;
        }
        try {
            convert(page, {std::nullopt, TaxBreakUpTypes::standard, 0.0, 0.0});
            // Reached only if the conversion did not throw.
            ADD_FAILURE() << "converted";
        } catch (const std::exception& e) {
            // The quotes are part of the search, so "[1].Taxes" is not satisfied by a message
            // about "[1].Taxes[0].Name".
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.member + "\""), std::string::npos) << e.what();
        }
    }
    // Under the composite type and with a revenue code the line's taxes are not needed.
    Json bare = eposTransaction(1);
    bare["TransactionItems"][0].erase("Taxes");
    const auto invoices = convert(list({bare}), {"R1", TaxBreakUpTypes::composite, 10.0, 5.0});
    ASSERT_EQ(invoices.size(), 1u);
    EXPECT_EQ(invoices[0].items[0].revenueCode, "R1");
    const auto uncoded = convert(list({bare}), {std::nullopt, TaxBreakUpTypes::composite, 10.0, 5.0});
    // With neither a configured code nor a line tax to take an id from, the revenue code is empty
    // and the conversion still succeeds.
    EXPECT_EQ(uncoded[0].items[0].revenueCode, "");
    // No id: no number, which the queue refuses.
    EXPECT_EQ(convert(list({eposTransaction(std::nullopt)}), {})[0].invoiceNumber, std::nullopt);
}

// This record is well-formed and passes the reader; it drops out only in the conversion. The run
// treats it like an unreadable one and queues the other.
TEST_F(EposTest, ATransactionThatCannotBeConvertedIsLeftOutAlone) {
    Json bad = eposTransaction(2);
    // Erased rather than given a wrong kind, so that reading succeeds and the conversion is what
    // fails.
    bad.erase("DateTime");
    server.enqueue("GET", "/api/v4/Transaction/GetByDate/2024-05-20T08:07:00.000/2024-05-20T10:12:00.000",
                   ScriptedReply::json(200, text(list({eposTransaction(1), bad}))));
    configure(eposForm());
    ASSERT_TRUE(startFromStore());
    clock.set("2024-05-20T10:12:42");
    tick();
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"1"});
    ASSERT_EQ(storedConfig()->failedFetches.size(), 1u);
    // Compared in full: the time of the run, the failure marker, the source's name, the record's
    // place counted from 1, and the path counted from 0.
    EXPECT_EQ(storedConfig()->failedFetches[0],
              "2024-05-20T10:12:42.000 Failed! eposV4: record 2 of 2 was left out: Missing value for \"[1].DateTime\".");
}

// A line with quantity 0 must not lead to a division by zero, whose result JSON cannot express as
// a number.
TEST_F(EposTest, QuantityZeroGivesAFinitePrice) {
    Json t = eposTransaction(1);
    t["TransactionItems"][0]["Quantity"] = 0;
    const auto invoices = convert(list({t}), {});
    ASSERT_EQ(invoices.size(), 1u);
    const Items& line = invoices[0].items[0];
    EXPECT_TRUE(std::isfinite(line.price));
    // The same line gives 105.0 at quantity 2. At quantity 0 the price is 115.0, and the line's
    // final price is zero.
    EXPECT_EQ(line.price, 115.0);
    EXPECT_EQ(line.finalPrice, 0.0);
    // Checks the text that is posted as well: the price has to appear there as a plain decimal
    // number.
    EXPECT_NE(jsonText(invoices[0].toPostJson()).find("\"price\":115.0"), std::string::npos);
}

}  // namespace
}  // namespace tuvek::testing
