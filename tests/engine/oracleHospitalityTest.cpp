/*
 * Checks the oraclePMS source at two levels. Run tests queue scripted replies on the bed's fake
 * server, start the source with a settings form, and then read the requests the server recorded,
 * the queued invoices and the stored config; replies must be queued before the run starts. In such
 * a run the token reply comes first and supplies the bearer of the data request, whose records
 * become invoices. The remaining tests skip the server and call the reader, the transform and the
 * rounding directly on built JSON.
 */
#include "sourceFixtures.h"
#include "support/connectors/connectorTestBed.h"
#include "support/connectors/taxesAre.h"
#include "text/isoTime.h"
#include "integration/connectors/oracleHospitality/transformService.h"
#include "integration/connectors/oracleHospitality/transportDataService.h"

#include <cmath>
#include <functional>
#include <limits>

namespace tuvek::testing {
namespace {

using oracle::OracleHospitalityTransformService;

// oracleForm builds the token address from this constant, and both serve and the request lookups
// use it too, so a changed path stays consistent across the tests.
constexpr const char* kTokenPath = "/oauth/v1/tokens";
constexpr const char* kDataPath = "/ars/v1/arTransactions";

class OracleHospitalityTest : public ConnectorTestBed {
protected:
    // Each credential has a value of its own, so a mix-up shows in the header checks:
    // "token-app-key" belongs to the token request and "app-key-3" to the data request.
    ThirdPartyConfig oracleForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::oraclePMS);
        f.integrationClientId = "client-1";
        f.integrationSecret = "secret-2";
        f.integrationInterfaceId = "iface";
        f.integrationInterfaceKey = "iface-key";
        f.integrationHotelId = "H1";
        f.integrationAppKey = "app-key-3";
        f.defaultIntegrationRevenueCode = "R100";
        f.integrationTokenUrl = server.baseUrl().toStdString() + kTokenPath;
        f.integrationTokenAppKey = "token-app-key";
        f.integrationUserName = "account";
        // Holds the characters that form encoding has to change: a plus, an ampersand, an equals
        // sign and a space.
        f.integrationPassword = "p+&= x";
        return f;
    }
    // Queues one token reply and one data reply, which covers a single run. Call it before the
    // run; a test that expects the token to be refused queues the token reply alone.
    void serve(const Json& token, const Json& data) {
        server.enqueue("POST", kTokenPath, ScriptedReply::json(200, text(token)));
        server.enqueue("GET", kDataPath, ScriptedReply::json(200, text(data)));
    }
    static Reply reply(const Json& json) { return jsonReply(json); }
    // Reads and transforms in one go. Records the reader leaves out are simply absent from the
    // result, so a test that wants the reason calls readInvoices itself. The clock's time is
    // handed in because an invoice without a date takes it as its creation time.
    std::vector<Invoice> convert(const Json& data, TransformSettings settings) const {
        return OracleHospitalityTransformService(std::move(settings), clock.now())
            .toInvoiceData(oracle::readInvoices(context(), reply(data)));
    }
};

TEST_F(OracleHospitalityTest, TokenAndDataRequests) {
    // The zero amount sits in the middle, so a run that stopped at it instead of passing over it
    // would lose 503.
    serve(oracleToken(), oracleReply({oracleInvoice(501), oracleInvoice(502, 0), oracleInvoice(503, 450)}));
    runOnce(oracleForm());

    const auto tokens = server.requestsTo(kTokenPath);
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens[0].method, "POST");
    // The password "p+&= x" must arrive encoded: + as %2B, & as %26, = as %3D and the space as +.
    // Sent raw, its & would end the password field early.
    EXPECT_EQ(tokens[0].body, "grant_type=password&username=account&password=p%2B%26%3D+x");
    EXPECT_EQ(tokens[0].header("x-app-key"), "token-app-key");
    EXPECT_EQ(tokens[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(tokens[0].header("Accept"), "application/json");
    // The client id and secret travel here, joined by a colon and in base64, while the user name
    // and password go in the body.
    EXPECT_EQ(tokens[0].header("Authorization"), "Basic " + QByteArray("client-1:secret-2").toBase64());

    const auto data = server.requestsTo(kDataPath);
    ASSERT_EQ(data.size(), 1);
    // The whole target is compared, so the order of the parameters counts, with endDate before
    // startDate. oracleForm sets neither date itself; TheDateRangeIsASetting covers dates given in
    // the form.
    EXPECT_EQ(data[0].target, "/ars/v1/arTransactions?hotelIds=H1&endDate=2023-05-05&startDate=2022-01-01");
    EXPECT_EQ(data[0].header("x-app-key"), "app-key-3");
    EXPECT_EQ(data[0].header("x-hotelid"), "H1");
    EXPECT_EQ(data[0].header("Accept"), "application/json;charset=UTF-8");
    EXPECT_EQ(data[0].header("Authorization"), "Bearer access-123");

    EXPECT_EQ(queuedNumbers(), (std::vector<std::string>{"501", "503"}));  // the zero amount is skipped
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, localTime("2024-05-20T10:12:42"));
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
}

TEST_F(OracleHospitalityTest, TheRequestLogHoldsNoCredentialOrToken) {
    serve(oracleToken(), oracleReply({oracleInvoice(501)}));
    runOnce(oracleForm());
    const auto rows = requestRows();
    ASSERT_EQ(rows.size(), 2u);
    const auto& token = *rows[0];
    EXPECT_EQ(token.method, "POST");
    // A secret's value is blanked but its name stays, so the log still shows that the field was
    // sent. The user name is kept readable.
    EXPECT_EQ(token.requestBody, "{grant_type: password, username: account, password: }");
    EXPECT_EQ(token.headers,
              "{x-app-key: , Content-Type: application/x-www-form-urlencoded, Accept: application/json, "
              "Authorization: }");
    // A missing body becomes an empty text, on which the three searches below fail with a message.
    const std::string response = token.responseBody.value_or("");
    EXPECT_NE(response.find("token_type: Bearer"), std::string::npos) << response;
    // The comma directly after the colon and space is what proves the value empty; a search for
    // the name alone would also pass with the token still there.
    EXPECT_NE(response.find("access_token: ,"), std::string::npos) << response;
    EXPECT_NE(response.find("oracle_tk_context: ,"), std::string::npos) << response;
    const auto& fetch = *rows[1];
    EXPECT_EQ(fetch.headers, "{x-app-key: , x-hotelid: H1, Accept: application/json;charset=UTF-8, Authorization: }");
    // Sweeps the text fields of both rows, not just those compared above. The password is searched
    // for raw and by its encoded start "p%2B", because the request body carries the encoded form.
    // An absent field counts as empty and passes.
    for (const auto& row : rows)
        for (const auto& field : {row->requestBody, row->responseBody, row->headers, row->url, row->title})
            for (const char* secret : {"access-123", "refresh-456", "id-789", "ctx-secret-9", "p+&= x", "p%2B",
                                       "secret-2", "token-app-key", "app-key-3"})
                EXPECT_EQ(field.value_or("").find(secret), std::string::npos) << secret << " in " << field.value_or("");
    for (const std::string& entry : errorEntries()) EXPECT_EQ(entry.find("access-123"), std::string::npos);
}

TEST_F(OracleHospitalityTest, TheDateRangeIsASetting) {
    ThirdPartyConfig f = oracleForm();
    f.integrationStartDate = "2024-01-01";
    f.integrationEndDate = "2024-03-31";
    // An empty list is neither a failure nor a success: no failed fetch is recorded, and
    // lastSuccessfulFetch stays unset.
    serve(oracleToken(), oracleReply({}));
    runOnce(f);
    ASSERT_EQ(server.requestsTo(kDataPath).size(), 1);
    EXPECT_EQ(server.requestsTo(kDataPath)[0].target,
              "/ars/v1/arTransactions?hotelIds=H1&endDate=2024-03-31&startDate=2024-01-01");
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
    EXPECT_FALSE(storedConfig()->lastSuccessfulFetch);  // nothing queued
}

TEST_F(OracleHospitalityTest, SettingsARunCannotGoWithoutAreRecorded) {
    struct Case {
        const char* name;
        std::function<void(ThirdPartyConfig&)> change;
        const char* failure;
    };
    // An absent setting and an empty one are refused with the same message. The dates fail for
    // different reasons: 2024-13-01 has the right shape but no such month, while 2024-01-01T00:00
    // starts with a valid date and goes on with a time.
    const Case cases[] = {
        {"no token address", [](ThirdPartyConfig& f) { f.integrationTokenUrl = std::nullopt; },
         "token address, token app key, user name and password must be set."},
        {"empty password", [](ThirdPartyConfig& f) { f.integrationPassword = ""; },
         "token address, token app key, user name and password must be set."},
        {"no token app key", [](ThirdPartyConfig& f) { f.integrationTokenAppKey = std::nullopt; },
         "token address, token app key, user name and password must be set."},
        {"bad start date", [](ThirdPartyConfig& f) { f.integrationStartDate = "2024-13-01"; },
         "start date \"2024-13-01\" is not a date written yyyy-MM-dd."},
        {"end date with a time", [](ThirdPartyConfig& f) { f.integrationEndDate = "2024-01-01T00:00"; },
         "end date \"2024-01-01T00:00\" is not a date written yyyy-MM-dd."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form for each case keeps one case's change from carrying over into the next.
        ThirdPartyConfig f = oracleForm();
        c.change(f);
        auto config = configure(f);
        ThirdPartyIntegration(services, config).start();
        tick();
        ASSERT_EQ(config->failedFetches.size(), 1u);
        const std::string& entry = config->failedFetches[0];
        // Only the end of the entry is compared, which leaves the text in front of the reason free
        // to change.
        EXPECT_EQ(entry.substr(entry.size() - std::string(c.failure).size()), c.failure) << entry;
        // The settings are checked before anything is sent, so not even the token is asked for.
        EXPECT_TRUE(server.requests.isEmpty());
    }
}

TEST_F(OracleHospitalityTest, TokenReplies) {
    // No access token: the data request still goes, with "null".
    Json noAccess = oracleToken();
    noAccess.erase("access_token");
    serve(noAccess, oracleReply({oracleInvoice(501)}));
    runOnce(oracleForm());
    ASSERT_EQ(server.requestsTo(kDataPath).size(), 1);
    EXPECT_EQ(server.requestsTo(kDataPath)[0].header("Authorization"), "Bearer null");
    EXPECT_EQ(queued().size(), 1u);

    struct Case {
        const char* name;
        // Raw bytes rather than Json, since one of the bodies is not JSON at all and could not
        // pass through serve.
        QByteArray body;
        const char* failure;
    };
    // An empty object counts as no token, whereas the object above that lacks just "access_token"
    // is accepted and sent on as "null". A member of the wrong type is refused by its name.
    const Case failing[] = {
        {"empty object", "{}", "holds no token."},
        {"not JSON", "<html>busy</html>", "holds no token."},
        {"an array", "[{\"access_token\":\"a\"}]", "holds no token."},
        {"expires_in as text", R"({"expires_in":"3600","access_token":"a"})", "\"expires_in\""},
        {"access_token a number", R"({"access_token":5})", "\"access_token\""},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.name);
        // Earlier runs leave their requests recorded, among them the data request of the run
        // above, which would break the check at the end of the loop.
        server.requests.clear();
        server.enqueue("POST", kTokenPath, ScriptedReply::json(200, c.body));
        auto config = configure(oracleForm());
        ThirdPartyIntegration(services, config).start();
        tick();
        ASSERT_EQ(config->failedFetches.size(), 1u);
        EXPECT_NE(config->failedFetches[0].find(c.failure), std::string::npos) << config->failedFetches[0];
        EXPECT_TRUE(server.requestsTo(kDataPath).isEmpty());
    }
}

TEST_F(OracleHospitalityTest, AFractionalAmountIsLeftOutAndTheOthersQueued) {
    Json bad = oracleInvoice(502);
    // The amount has to be a JSON integer, so 900.5 makes this one record unreadable without
    // failing the run.
    bad["originalAmount"]["amount"] = 900.5;
    serve(oracleToken(), oracleReply({oracleInvoice(501), bad}));
    runOnce(oracleForm());
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"501"});
    ASSERT_EQ(storedConfig()->failedFetches.size(), 1u);
    // The message counts records from 1 but the path counts from 0, so the second record is "2 of
    // 2" and also invoices[1].
    EXPECT_NE(storedConfig()->failedFetches[0].find(
                  "oraclePMS: record 2 of 2 was left out: Wrong type for \"transactions.invoices[1].originalAmount.amount\""),
              std::string::npos)
        << storedConfig()->failedFetches[0];
}

TEST_F(OracleHospitalityTest, KindsOfTheRecords) {
    struct Case {
        const char* name;
        std::function<void(Json& invoice)> change;
        const char* member;  // nullptr: still readable
    };
    // The JSON type decides, not the value: 900.0 is refused although it is a whole number, and
    // folioNo "501" although it holds digits.
    const Case cases[] = {
        {"as served", [](Json&) {}, nullptr},
        {"amount 900.0", [](Json& i) { i["amount"]["amount"] = 900.0; }, "transactions.invoices[0].amount.amount"},
        {"currency a number", [](Json& i) { i["balance"]["currencyCode"] = 566; },
         "transactions.invoices[0].balance.currencyCode"},
        {"folioNo as text", [](Json& i) { i["folioNo"] = "501"; }, "transactions.invoices[0].folioNo"},
        {"folioDate not a date", [](Json& i) { i["folioDate"] = "soon"; }, "transactions.invoices[0].folioDate"},
        {"adjusted 0", [](Json& i) { i["adjusted"] = 0; }, "transactions.invoices[0].adjusted"},
        {"account id a text", [](Json& i) { i["accountId"] = "AC1"; }, "transactions.invoices[0].accountId"},
        {"guest profile id a number", [](Json& i) { i["guestProfileId"]["id"] = 7; },
         "transactions.invoices[0].guestProfileId.id"},
        {"everything null but the amount",
         [](Json& i) {
             // The loop writes through to the invoice itself. This row and the next differ only in
             // originalAmount, which shows that null is accepted for the other members and refused
             // for that one.
             for (auto& [k, v] : i.items())
                 if (k != "originalAmount") v = nullptr;
         },
         nullptr},
        {"everything null", [](Json& i) { for (auto& [k, v] : i.items()) v = nullptr; },
         "transactions.invoices[0].originalAmount"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json invoice = oracleInvoice(501);
        c.change(invoice);
        expectReadAs([&](const RunContext& ctx) { oracle::readInvoices(ctx, reply(oracleReply({invoice}))); },
                     c.member, "transactions.invoices[");
    }
    // A reply without "transactions" is an error, while "transactions" without "invoices" is read
    // as an empty list.
    EXPECT_THROW(oracle::readInvoices(context(), reply(Json::object())), std::runtime_error);
    EXPECT_TRUE(oracle::readInvoices(context(), reply(Json::parse(R"({"transactions":{}})"))).empty());
}

TEST_F(OracleHospitalityTest, StandardConversion) {
    Json undated = oracleInvoice(std::nullopt);
    undated.erase("folioDate");
    // The settings are, in order, the revenue code, the kind of tax break-up, and the rates that
    // CompositeConversion shows as VAT and CONSUMPTIONTAX.
    const auto invoices = convert(oracleReply({oracleInvoice(501), undated}), {"", TaxBreakUpTypes::standard, 0, 0});
    ASSERT_EQ(invoices.size(), 2u);
    const Invoice& inv = invoices[0];
    EXPECT_EQ(inv.invoiceNumber, "501");
    EXPECT_EQ(inv.billedTo.name, "Acme Ltd");
    EXPECT_EQ(inv.billedTo.email, "");
    EXPECT_EQ(inv.createdAt, localTime("2024-05-19T00:00:00"));
    // The tax is 900 * 0.1111111111111111 and is left unrounded, so it is compared with a
    // tolerance. The net amount, 900 less that tax, is rounded to cents and can be compared
    // exactly.
    EXPECT_DOUBLE_EQ(inv.total.taxAmount, 100.0);
    EXPECT_EQ(inv.total.amountTaxExcluded, 800.0);
    EXPECT_EQ(inv.total.amountTaxIncluded, 900.0);
    EXPECT_TRUE(inv.total.taxes.empty());
    EXPECT_EQ(inv.total.discount, 0.0);
    ASSERT_EQ(inv.items.size(), 1u);
    const Items& line = inv.items[0];
    EXPECT_EQ(line.id, "1");
    EXPECT_EQ(line.name, "Item 1");
    EXPECT_EQ(line.quantity, 1);
    // One line stands for the whole invoice: its price is the net 800, while its unit and final
    // price are the gross 900 at quantity 1. Its own tax stays 0, as the 100 is kept in the total.
    EXPECT_EQ(line.price, 800.0);
    EXPECT_EQ(line.taxAmount, 0.0);
    EXPECT_EQ(line.finalPrice, 900.0);
    EXPECT_EQ(line.unitPrice, 900.0);
    EXPECT_EQ(line.revenueCode, "");  // empty as configured
    // The standard break-up leaves the total's tax list empty but still gives the line one entry,
    // with zero amount and rate.
    ASSERT_EQ(line.taxes.size(), 1u);
    EXPECT_EQ(line.taxes[0].taxCode, "CONSUMPTIONTAX");
    EXPECT_EQ(line.taxes[0].amount, 0.0);
    EXPECT_EQ(line.taxes[0].taxRate, 0.0);

    EXPECT_EQ(invoices[1].invoiceNumber, std::nullopt);  // no "folioNo": the queue refuses it
    EXPECT_EQ(invoices[1].createdAt, clock.now());
}

TEST_F(OracleHospitalityTest, CompositeConversion) {
    const auto invoices = convert(oracleReply({oracleInvoice(501)}), {"R100", TaxBreakUpTypes::composite, 7.5, 5.0});
    ASSERT_EQ(invoices.size(), 1u);
    const Invoice& inv = invoices[0];
    // The total and the line carry the same split, taken from the net 800: 7.5 % is 60 and 5 % is
    // 40, together the tax of 100.
    for (const auto* taxes : {&inv.total.taxes, &inv.items[0].taxes})
        ASSERT_THAT(*taxes, taxesAre({{"VAT", 60.0, 7.5}, {"CONSUMPTIONTAX", 40.0, 5.0}}));
    EXPECT_EQ(inv.items[0].revenueCode, "R100");
    EXPECT_DOUBLE_EQ(inv.total.taxAmount, 100.0);

    // Amounts whose split is not whole are rounded to cents.
    const auto odd = convert(oracleReply({oracleInvoice(502, 1001)}), {"R100", TaxBreakUpTypes::composite, 7.5, 5.0});
    // For 1001 the tax is about 111.2222 and the net about 889.7778, which rounds to 889.78. VAT
    // is 7.5 % of the unrounded net, about 66.7333, and becomes 66.73.
    const double net = 1001 - 1001 * 0.1111111111111111;
    EXPECT_EQ(odd[0].total.amountTaxExcluded, 889.78);
    EXPECT_EQ(odd[0].items[0].price, 889.78);
    EXPECT_EQ(odd[0].total.taxes[0].amount, oracle::r2(7.5 / 100 * net));
    // The literal pins the result on its own, since the line above uses r2 on the expected side
    // and would follow a change in it.
    EXPECT_EQ(odd[0].total.taxes[0].amount, 66.73);
    EXPECT_EQ(odd[0].total.taxAmount, 1001 * 0.1111111111111111);  // not rounded
}

TEST_F(OracleHospitalityTest, AnInvoiceWithoutAnOriginalAmountIsLeftOut) {
    Json bad = oracleInvoice(502);
    bad.erase("originalAmount");
    expectReadAs([&](const RunContext& ctx) { oracle::readInvoices(ctx, reply(oracleReply({bad}))); },
                 "transactions.invoices[0].originalAmount", "transactions.invoices[");
    // The unreadable record costs only itself; the good one beside it is still converted.
    const auto invoices = convert(oracleReply({oracleInvoice(501), bad}), {"R", TaxBreakUpTypes::standard, 0, 0});
    ASSERT_EQ(invoices.size(), 1u);
    EXPECT_EQ(invoices[0].invoiceNumber, "501");
    // Here originalAmount is present but has no amount inside. The record is dropped as well,
    // though this check does not tell whether the reader or the transform does it.
    Json noAmount = oracleInvoice(503);
    noAmount["originalAmount"].erase("amount");
    EXPECT_TRUE(convert(oracleReply({noAmount}), {"R", TaxBreakUpTypes::standard, 0, 0}).empty());
}

TEST(OracleRounding, TwoDecimalsHalvesAwayFromZeroOnTheExactValue) {
    // 0.125 is exact in binary, a true half, and goes away from zero to 0.13. 2.675 and 1.005 are
    // stored slightly below their written value, so they are no halves and go down to 2.67 and
    // 1.0.
    const struct {
        double in;
        double out;
    } cases[] = {
        {0.125, 0.13}, {-0.125, -0.13}, {0.375, 0.38}, {2.675, 2.67}, {1.005, 1.0},
        {800.0000000000001, 800.0}, {59.99999999999999, 60.0}, {1e20, 1e20}, {0.0, 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(oracle::r2(c.in), c.out) << c.in;
    // Doubles this large have no fractional digits left, so rounding must hand them back
    // unchanged.
    EXPECT_EQ(oracle::r2(1.5e21), 1.5e21);
    EXPECT_EQ(oracle::r2(123456789012345678901234.5), 123456789012345678901234.5);
    // NaN equals nothing, itself included, so it needs isnan where infinity can be compared
    // directly.
    EXPECT_TRUE(std::isnan(oracle::r2(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(oracle::r2(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace tuvek::testing
