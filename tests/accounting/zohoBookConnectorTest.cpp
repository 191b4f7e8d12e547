/*
 * Drives the Zoho Books connector against a scripted HTTP server and checks what it sends, stores,
 * logs and queues. The tests of a run script replies by method and path, save the form with
 * configure(), start the connector and wait for the run before they read results. A run gets an
 * access token from the grant code or a stored refresh token, lists a day's invoices page by page,
 * fetches the details and queues the converted invoices. Later tests call the day planning, the
 * conversion and the JSON model directly; the conversion and model tests reuse the reply text
 * built by detail().
 */
#include "integration/connectors/zohoBook/main.h"
#include "integration/connectors/zohoBook/tokenGenrator.h"
#include "integration/connectors/zohoBook/zohoBookTransformService.h"

#include "accounting/accountingConnectorFixture.h"
#include "support/connectors/taxesAre.h"
#include "store/store.h"
#include "text/isoTime.h"
#include "integration/connectors/credentials.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace tuvek {
namespace {

using testing::localTime;
using testing::ScriptedReply;

constexpr const char* kToken = "/oauth/v2/token";
// Replies and recorded requests are looked up by path without the query. A detail request has its
// own path below this one, so it does not count as a list request.
constexpr const char* kList = "/books/v3/invoices";

// The amounts agree with each other: rate 100.0 times quantity 1.0 plus tax 12.5 gives item_total
// 112.5. Numbers keep their decimal point because the model refuses a whole number where it
// expects a real, while tax_percentage is a string that reads as 7.5.
constexpr const char* kLine =
    R"({"item_id": "I1", "name": "Rice", "description": "bag", "quantity": 1.0, "rate": 100.0, "item_total": 112.5,
        "discount_amount": 0.0, "tax_percentage": "7.5", "tags": [],
        "line_item_taxes": [{"tax_id": "T9", "tax_name": "VAT", "tax_amount": 12.5}]})";

// One invoice in full, reals written as reals.
QByteArray detail(const std::string& number, const std::string& lines = kLine) {
    // The lines text goes between the brackets unchanged, so several items need their own commas.
    // Tests edit the result with replace(), which matches exact text: a change of spacing or key
    // order here can turn such an edit into one that does nothing.
    return QByteArray::fromStdString(
        R"({"code": 0, "invoice": {"invoice_id": "id-)" + number + R"(", "invoice_number": ")" + number +
        R"(", "customer_name": "Amy", "total": 112.5, "discount": 0.0, "created_time": "2024-05-20T09:30:00+0100",
        "is_inclusive_tax": false, "payment_terms": 0, "reminders_sent": "", "custom_fields": [],
        "taxes": [{"tax_name": "VAT", "tax_amount": 12.5}],
        "billing_address": {"city": "Lagos"}, "contact_persons": ["p1"], "line_items": [)" +
        lines + "]}}");
}

// With more unset the page_context object is left out, and the connector then takes the page as
// the last one. The page number inside stays 1 whichever page the reply is served for.
QByteArray listPage(const std::vector<std::string>& ids, std::optional<bool> more) {
    std::string items;
    for (const auto& id : ids) items += std::string(items.empty() ? "" : ",") + R"({"invoice_id": ")" + id + R"("})";
    std::string out = R"({"code": 0, "invoices": [)" + items + "]";
    if (more) out += std::string(R"(, "page_context": {"page": 1, "has_more_page": )") + (*more ? "true" : "false") + "}";
    return QByteArray::fromStdString(out + "}");
}

// Adds the Zoho form, access to the stored credential record and a raw view of the box files to
// the shared connector fixture, whose server, store, clock and services the tests use.
class ZohoBookTest : public testing::AccountingConnectorTest {
protected:
    // The "?" and "=" in the address make its encoding visible in the grant code request, where
    // "?x=1" has to arrive as "%3Fx%3D1".
    ZohoBookTest() { services->settings.zohoRedirectUrl = "https://cb.example.invalid/zoho?x=1"; }

    // The values contain characters that would break a query if sent raw. The secret would
    // otherwise end at "&" and add a second grant_type, and the space in the company id has to
    // become "%20". The revenue code is left empty.
    ThirdPartyConfig zohoForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::zohoBook);
        f.integrationKey = "client-1";
        f.integrationSecret = "s3cret&grant_type=x";
        f.integrationApiToken = "GRANT-CODE-77";
        f.integrationCompanyId = "ORG 9";
        f.defaultIntegrationRevenueCode = "";
        return f;
    }

    // Reads through the store, so the tokens come back in plain form even though the file on disk
    // does not show them. Box name and key must match those in storeRecord().
    std::shared_ptr<ZohoBookCredentials> stored() const {
        return store->box("ZohoBookCred").getRecord<ZohoBookCredentials>("ZohoBook");
    }
    // Puts a record in place before the start, so that a run with a refresh token takes the
    // refresh path instead of the grant code exchange.
    void storeRecord(std::optional<std::string> access, std::optional<std::string> refresh) {
        auto record = std::make_shared<ZohoBookCredentials>();
        record->accessToken = std::move(access);
        record->refreshToken = std::move(refresh);
        // 3'000'000'000 microseconds are 3000 seconds, so the token has 50 minutes left on the
        // test clock. A refresh seen in a test is therefore not caused by expiry.
        record->expiry = store::DateTime{clock.t.micros + 3'000'000'000LL, true};  // not yet expired
        store->openBox("ZohoBookCred").put("ZohoBook", store::Value(std::move(record)));
    }
    // Returns the bytes as they lie on disk, past the store's own reading, to show whether a
    // secret was written in plain text. The name is the box name in lower case, and a file that
    // cannot be opened gives an empty array.
    QByteArray boxFile(const char* lowerName) const {
        QFile file(home.dataDir() + QLatin1Char('/') + QString::fromLatin1(lowerName) + QStringLiteral(".hive"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QList<testing::RecordedRequest> tokenRequests() const { return server.requestsTo(kToken); }
};

TEST_F(ZohoBookTest, TheFirstRunExchangesTheGrantCodeThenEveryRunRefreshes) {
    server.enqueue("POST", kToken,
                   ScriptedReply::json(200, R"({"access_token":"A1","refresh_token":"R1","expires_in":3600})"));
    // The page says nothing about further pages, so one list request has to be enough for the day.
    server.enqueue("GET", kList, ScriptedReply::json(200, listPage({"77"}, std::nullopt)));
    server.enqueue("GET", "/books/v3/invoices/77", ScriptedReply::json(200, detail("INV-1")));
    configure(zohoForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();

    auto tokens = tokenRequests();
    ASSERT_EQ(tokens.size(), 1);
    // The parameters travel in the query and the body stays empty. In the secret "&" becomes "%26"
    // and "=" becomes "%3D", while ":" and "/" of the redirect address are left as they are.
    EXPECT_EQ(tokens[0].target,
              "/oauth/v2/token?code=GRANT-CODE-77&client_id=client-1&client_secret=s3cret%26grant_type%3Dx"
              "&redirect_uri=https://cb.example.invalid/zoho%3Fx%3D1&grant_type=authorization_code");
    EXPECT_TRUE(tokens[0].body.isEmpty());
    EXPECT_EQ(tokens[0].header("Cookie"), "") << "no cookie values are set";

    const auto lists = server.requestsTo(kList);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].target, "/books/v3/invoices?organization_id=ORG%209&date=2024-05-20&page=1");
    EXPECT_EQ(lists[0].header("Authorization"), "Bearer A1");
    EXPECT_EQ(lists[0].header("Cookie"), "");
    // The path is built from the id in the list entry, "77", and not from the "id-INV-1" that the
    // detail reply carries.
    const auto details = server.requestsTo("/books/v3/invoices/77");
    ASSERT_EQ(details.size(), 1);
    EXPECT_EQ(details[0].target, "/books/v3/invoices/77?organization_id=ORG%209");

    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0]->invoiceNumber, "INV-1");
    // Exact equality works because the test clock stands still until a test sets it.
    EXPECT_EQ(storedConfig()->lastSuccessfulFetch, clock.t);
    auto record = stored();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->accessToken, "A1");
    EXPECT_EQ(record->refreshToken, "R1");
    // expires_in is in seconds and the store counts microseconds: 3600 becomes 3'600'000'000 on
    // top of the time of the run.
    EXPECT_EQ(record->expiry, (store::DateTime{clock.t.micros + 3'600'000'000LL, true}));
    EXPECT_TRUE(periodic->isActive());

    // A tick refreshes, also while the stored token has not expired, and keeps the refresh token.
    server.enqueue("POST", kToken, ScriptedReply::json(200, R"({"access_token":"A2","expires_in":3600})"));
    clock.set("2024-05-20T10:12:42");
    tick();
    tokens = tokenRequests();
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_EQ(tokens[1].target,
              "/oauth/v2/token?refresh_token=R1&client_id=client-1&client_secret=s3cret%26grant_type%3Dx"
              "&grant_type=refresh_token");
    EXPECT_TRUE(tokens[1].body.isEmpty());
    EXPECT_EQ(server.requestsTo(kList).back().header("Authorization"), "Bearer A2");
    // Read again from the store to see what the refresh wrote. The reply held no refresh token, so
    // R1 has to survive the update; losing it would send the next run back to the grant code.
    record = stored();
    EXPECT_EQ(record->accessToken, "A2");
    EXPECT_EQ(record->refreshToken, "R1");
    // The new expiry counts from the tick and not from the first run: 10:12:42 plus 3600 seconds
    // is 11:12:42.
    EXPECT_EQ(record->expiry, (store::DateTime{clock.t.micros + 3'600'000'000LL, true}));
    // One row after two runs means that the token and list requests that succeeded left none.
    EXPECT_EQ(requestRows().size(), 1u) << "the detail exchange is logged";
    EXPECT_EQ(server.requestsTo("/books/v3/invoices/77").size(), 1) << "a queued invoice is not asked for again";
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
}

TEST_F(ZohoBookTest, ARefusedGrantCodeLogsARowWithoutSecretsAndIsTriedAgainNextRun) {
    // The refusal comes with status 200, so it has to be recognised by the body, which holds no
    // access token. The surrounding whitespace and the refresh_token value are there for the check
    // of the logged body further down.
    server.enqueue("POST", kToken,
                   ScriptedReply::json(200, "  {\"error\":\"invalid_code\",\"refresh_token\":\"LEAKED-R\"}\n"));
    configure(zohoForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();

    EXPECT_TRUE(server.requestsTo(kList).isEmpty());
    auto record = stored();
    ASSERT_TRUE(record) << "an empty record is stored";
    EXPECT_FALSE(record->accessToken);
    // The reply did hold a refresh_token, but without an access token nothing from it may be kept.
    EXPECT_FALSE(record->refreshToken);
    const auto rows = requestRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->method, "POST");
    EXPECT_EQ(rows[0]->statusCode, "200");
    EXPECT_EQ(rows[0]->title->substr(0, 40), "ZohoBook tokenGenerator generateToken()\n");
    // The address is logged without its query, which would otherwise put the grant code and the
    // client secret in the log.
    EXPECT_EQ(rows[0]->url, server.baseUrl().toStdString() + kToken);
    EXPECT_EQ(rows[0]->requestBody, "headers: {}");
    // The body is trimmed and the token's value is emptied, while its key stays, so the row still
    // shows what kind of reply came.
    EXPECT_EQ(rows[0]->responseBody, "{\"error\":\"invalid_code\",\"refresh_token\":\"\"}");
    EXPECT_EQ(rows[0]->headers, "");
    // A refused token shows up as a request row and is not counted among the failed fetches.
    EXPECT_TRUE(storedConfig()->failedFetches.empty());

    // Without a refresh token the grant code (perhaps newly entered) is used again.
    server.enqueue("POST", kToken,
                   ScriptedReply::json(200, R"({"access_token":"ACCESS-T1","refresh_token":"REFRESH-T1"})"));
    server.enqueue("GET", kList, ScriptedReply::json(200, listPage({}, false)));
    // The record exists by now but has no refresh token. The choice between exchange and refresh
    // must depend on that token and not on whether a record is there.
    tick();
    const auto tokens = tokenRequests();
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_TRUE(tokens[1].target.startsWith("/oauth/v2/token?code=GRANT-CODE-77&"));
    EXPECT_EQ(stored()->refreshToken, "REFRESH-T1");
    EXPECT_EQ(server.requestsTo(kList).size(), 1);

    // These boxes receive the request rows, the error entries and the saved form, so a secret from
    // the form or from a reply could end up in one of them.
    const QByteArray bytes = boxFile("requestlog") + boxFile("errors") + boxFile("third_party_config_store");
    // The searches below would also succeed on no bytes at all, so something must have been read
    // first.
    ASSERT_FALSE(bytes.isEmpty());
    for (const char* secret : {"GRANT-CODE-77", "s3cret", "LEAKED-R", "ACCESS-T1", "REFRESH-T1"})
        EXPECT_FALSE(bytes.contains(secret)) << secret;
    EXPECT_FALSE(boxFile("zohobookcred").contains("REFRESH-T1")) << "tokens are stored protected";
}

TEST_F(ZohoBookTest, ARefusedRefreshWritesTheRowAndSendsNoInvoiceRequest) {
    // Three different values make it visible in the cookie below which setting goes to which name.
    services->settings.zohoRefreshSession = "ABCDEF0123456789ABCDEF0123456789";
    services->settings.zohoRefreshCsrf = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    services->settings.zohoRefreshCookie = "0123456789abcdef0123456789abcdef";
    storeRecord("OLD", "R0");
    // Unlike the refused grant code this one has an error status. The whitespace around the body
    // has to be gone in the logged row.
    server.enqueue("POST", kToken, ScriptedReply::json(400, "\n {\"error\":\"invalid_client\"} \n"));
    configure(zohoForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();

    const auto tokens = tokenRequests();
    ASSERT_EQ(tokens.size(), 1);
    // The csrf setting is sent twice, as _zcsr_tmp and as iamcsr; the session goes to JSESSIONID
    // and the cookie setting to b266a5bf57.
    EXPECT_EQ(tokens[0].header("Cookie"),
              "JSESSIONID=ABCDEF0123456789ABCDEF0123456789; _zcsr_tmp=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0; "
              "b266a5bf57=0123456789abcdef0123456789abcdef; iamcsr=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    EXPECT_TRUE(server.requestsTo(kList).isEmpty());
    const auto rows = requestRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->title->substr(0, 39), "ZohoBook tokenGenerator refreshToken()\n");
    EXPECT_EQ(rows[0]->statusCode, "400");
    EXPECT_EQ(rows[0]->url, server.baseUrl().toStdString() + kToken);
    // The row keeps the header's name and drops its value, so the log shows that a cookie was sent
    // but not what it held.
    EXPECT_EQ(rows[0]->requestBody, "headers: {Cookie: }");
    EXPECT_EQ(rows[0]->responseBody, "{\"error\":\"invalid_client\"}");
    EXPECT_EQ(rows[0]->headers, "");
    // The old access token and its expiry are cleared although 50 minutes were left, so no later
    // step can use them. The refresh token R0 stays, which lets the next run try a refresh again.
    auto record = stored();
    EXPECT_FALSE(record->accessToken);
    EXPECT_FALSE(record->expiry);
    EXPECT_EQ(record->refreshToken, "R0");
    EXPECT_FALSE(boxFile("requestlog").contains("0f1e2d3c"));
}

TEST_F(ZohoBookTest, ARefreshWithoutAccessTokenEndsTheRun) {
    storeRecord("OLD", "R0");
    // A reply with status 200 but no access_token. The run must stop before the list request
    // instead of going on with the stored token OLD.
    server.enqueue("POST", kToken, ScriptedReply::json(200, R"({"expires_in":3600})"));
    configure(zohoForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_TRUE(server.requestsTo(kList).isEmpty());
    // No row is written here, in contrast to the refused grant code above, which also came with
    // status 200.
    EXPECT_TRUE(requestRows().empty());
    EXPECT_FALSE(stored()->accessToken);
    // The expiry is still taken from expires_in, so a record can have an expiry without an access
    // token. Code that reads the record has to test the token itself.
    EXPECT_TRUE(stored()->expiry);
}

// Builds the cookies and requests directly, without sending them. The invoice cookie carries the
// organization id inside a cookie name, and uses the csrf value for both _zcsr_tmp and zbcscook.
TEST_F(ZohoBookTest, CookieSettingsMakeTheInvoiceCookie) {
    services->settings.zohoBooksSession = "S1";
    services->settings.zohoBooksCsrf = "U1";
    services->settings.zohoBooksCookie = "H1";
    EXPECT_EQ(zoho::invoiceCookie(services->settings, "ORG"), "BuildCookie_ORG=1; JSESSIONID=S1; _zcsr_tmp=U1; ba05f91d88=H1; zbcscook=U1");
    services->settings.zohoGrantCsrf = "U2";
    const zoho::ZohoBookTokenGenrator tokens(context(), "c", "s", "g");
    const Request exchange = tokens.codeExchangeRequest();
    // One value is enough for the header to be sent, and the unset cookie setting then appears
    // with an empty value. The refresh request has settings of its own; they are unset here, so it
    // gets no header.
    ASSERT_EQ(exchange.headers.size(), 1);
    EXPECT_EQ(exchange.headers[0].second, "_zcsr_tmp=U2; b266a5bf57=; iamcsr=U2");
    EXPECT_TRUE(tokens.refreshRequest("r").headers.isEmpty());
}

TEST_F(ZohoBookTest, PagesAreFollowedAndDetailsRunAFewAtATime) {
    storeRecord("OLD", "R0");
    server.enqueue("POST", kToken, ScriptedReply::json(200, R"({"access_token":"A1"})"));
    // The handler answers by page number: three ids and a promise of more for page 1, two ids and
    // the end for what follows. The five details must therefore come from two list requests.
    server.handle("GET", kList, [](const testing::RecordedRequest& r) {
        if (r.target.endsWith("page=1")) return ScriptedReply::json(200, listPage({"1", "2", "3"}, true));
        return ScriptedReply::json(200, listPage({"4", "5"}, false));
    });
    for (int i = 1; i <= 5; ++i)
        server.enqueue("GET", "/books/v3/invoices/" + QByteArray::number(i),
                       ScriptedReply::json(200, detail("N" + std::to_string(i)), 40));
    configure(zohoForm());
    // The service is built by hand instead of through the store, so that the number of parallel
    // details can be set before the run.
    zoho::ZohoBookService service(context(), {"client-1", "s", "g", {server.baseUrl().toStdString(), "ORG", {}}},
                                  plan::Days{{"2024-05-20"}, {"2024-05-20"}, 0, false, std::nullopt});
    service.setDetailsAtOnce(2);
    // Runs the task to its end; the result is the number of invoices it queued.
    const std::size_t queuedCount = testing::run(service.getData());

    const auto lists = server.requestsTo(kList);
    ASSERT_EQ(lists.size(), 2);
    EXPECT_TRUE(lists[0].target.endsWith("&page=1"));
    EXPECT_TRUE(lists[1].target.endsWith("&page=2"));
    EXPECT_EQ(queuedCount, 5u);
    EXPECT_EQ(queued().size(), 5u);
    // Equality checks both sides of the limit: details do overlap, and a third request is not sent
    // while two are open.
    EXPECT_EQ(server.peakInFlight, 2);
}

// A detail that does not match its model is left out with its entry; the
// others are queued and the run has read its days.
TEST_F(ZohoBookTest, AnUnreadableDetailIsRecordedAndTheOthersAreQueued) {
    storeRecord("OLD", "R0");
    server.enqueue("POST", kToken, ScriptedReply::json(200, R"({"access_token":"A1"})"));
    server.enqueue("GET", kList, ScriptedReply::json(200, listPage({"1", "2"}, std::nullopt)));
    server.enqueue("GET", "/books/v3/invoices/1", ScriptedReply::json(200, detail("N1")));
    // "total" written as a whole number breaks its kind.
    server.enqueue("GET", "/books/v3/invoices/2",
                   ScriptedReply::json(200, detail("N2").replace("\"total\": 112.5", "\"total\": 100")));
    configure(zohoForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();

    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0]->invoiceNumber, "N1");
    // The unreadable invoice leaves one entry that names the field, yet the last successful fetch
    // moves to now. Compare the cases below, where a reply that could not be fetched holds it
    // back.
    const auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    EXPECT_NE(saved->failedFetches[0].find("total"), std::string::npos) << saved->failedFetches[0];
    EXPECT_EQ(saved->lastSuccessfulFetch, clock.t);
}

// What could not be listed or fetched, or came back without its invoice,
// is recorded after the others are queued: the last successful fetch stays,
// so the next run asks for those days again (the queue takes each number once).
TEST_F(ZohoBookTest, WhatCouldNotBeFetchedFailsTheRunAfterTheOthersAreQueued) {
    // A way for a run to fall short. serve scripts the list and detail replies, failure is text
    // that must occur in the one recorded entry, and maxPages limits the list pages of a day. The
    // defaults stand for no error-log entry and a limit that these short lists do not reach.
    struct Case {
        const char* name;
        std::function<void()> serve;
        const char* failure;
        const char* errorEntry = nullptr;  // an error-log entry the case writes besides
        std::int64_t maxPages = 1000;
    };
    // Returns a function that lists two invoices, answers the first well and the second with the
    // given reply. The reply is captured by value because that function runs in the loop below,
    // after this call has returned.
    const auto secondDetail = [this](ScriptedReply second) {
        return [this, second] {
            server.enqueue("GET", kList, ScriptedReply::json(200, listPage({"1", "2"}, std::nullopt)));
            server.enqueue("GET", "/books/v3/invoices/1", ScriptedReply::json(200, detail("N1")));
            server.enqueue("GET", "/books/v3/invoices/2", second);
        };
    };
    const Case cases[] = {
        {"a detail reply without the invoice", secondDetail(ScriptedReply::json(200, R"({"code": 0})")),
         "Failed! zohoBook: invoice \"2\" was left out: The reply holds no invoice."},
        {"a detail reply whose invoice is null", secondDetail(ScriptedReply::json(200, R"({"code": 0, "invoice": null})")),
         "Failed! zohoBook: invoice \"2\" was left out: The reply holds no invoice."},
        {"a detail reply that is no object", secondDetail(ScriptedReply::json(200, "[1]")),
         "Failed! zohoBook: invoice \"2\" was left out: The reply holds no invoice.", "Zoho pareseResponseData::"},
        {"a day's list past the page cap",
         [this] {
             // The page promises more, but maxPages is 1 in this case. Reading stops after page 1,
             // its invoice is still queued, and the unread rest is reported.
             server.enqueue("GET", kList, ScriptedReply::json(200, listPage({"1"}, true)));
             server.enqueue("GET", "/books/v3/invoices/1", ScriptedReply::json(200, detail("N1")));
         },
         "Failed! zohoBook: the invoices of 2024-05-20 go on past page 1; the rest was not read", nullptr, 1},
        {"a detail answered 500",
         [this] {
             server.enqueue("GET", kList, ScriptedReply::json(200, listPage({"1", "2"}, std::nullopt)));
             server.enqueue("GET", "/books/v3/invoices/1", ScriptedReply::json(200, detail("N1")));
             server.enqueue("GET", "/books/v3/invoices/2", ScriptedReply::json(500, "{}"));
         },
         "Failed! Internal Server Error"},
        {"a later list page answered 500",
         [this] {
             // Page 1 is good and page 2 fails, so the invoice already listed has to be fetched
             // and queued despite the broken list.
             server.handle("GET", kList, [](const testing::RecordedRequest& r) {
                 if (r.target.endsWith("page=1")) return ScriptedReply::json(200, listPage({"1"}, true));
                 return ScriptedReply::json(500, "{}");
             });
             server.enqueue("GET", "/books/v3/invoices/1", ScriptedReply::json(200, detail("N1")));
         },
         "Failed! The Zoho Books invoice list of 2024-05-20 (page 2) was answered with status 500."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store. An N1 left over from the case before would not be asked for
        // again and would satisfy the queue check by itself; old error entries could likewise pass
        // for this case's entry.
        store->box(CreateInvoice::kInvoiceBox).clear();
        store->box("errors").clear();
        services->maxPages = c.maxPages;
        storeRecord("OLD", "R0");
        server.enqueue("POST", kToken, ScriptedReply::json(200, R"({"access_token":"A1"})"));
        c.serve();
        configure(zohoForm());
        ASSERT_TRUE(startFromStore());
        waitForRuns();
        // Stops the timer of this case before the next turn starts the connector again.
        timer->stopTimer();
        EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"N1"});
        const auto saved = storedConfig();
        ASSERT_EQ(saved->failedFetches.size(), 1u);
        EXPECT_NE(saved->failedFetches[0].find(c.failure), std::string::npos) << saved->failedFetches[0];
        // There was no success before, so the field has to remain unset. A value here would make
        // the next run start from this time and pass over what was not fetched.
        EXPECT_FALSE(saved->lastSuccessfulFetch);
        if (c.errorEntry) {
            bool written = false;
            // One matching entry is enough; other entries in the error log do not fail the case.
            for (const auto& e : errorEntries()) written |= e.find(c.errorEntry) != std::string::npos;
            EXPECT_TRUE(written);
        }
    }
}

// A listed invoice that does not match its model is left out with its entry;
// the others are fetched and queued, and the run has read its days.
TEST_F(ZohoBookTest, AnUnreadableListEntryIsLeftOut) {
    storeRecord("OLD", "R0");
    server.enqueue("POST", kToken, ScriptedReply::json(200, R"({"access_token":"A1"})"));
    // The first id is a number where the model wants a string. Only that entry is dropped, so one
    // detail request is scripted. In the expected message the record counts from 1 and the JSON
    // path from 0, and both mean the same entry.
    server.enqueue("GET", kList,
                   ScriptedReply::json(200, R"({"code": 0, "invoices": [{"invoice_id": 2}, {"invoice_id": "1"}]})"));
    server.enqueue("GET", "/books/v3/invoices/1", ScriptedReply::json(200, detail("N1")));
    configure(zohoForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_EQ(queuedNumbers(), std::vector<std::string>{"N1"});
    const auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    EXPECT_NE(saved->failedFetches[0].find("zohoBook: record 1 of 2, list of 2024-05-20, page 1 was left out: "
                                           "Wrong type for \"invoices[0].invoice_id\""),
              std::string::npos)
        << saved->failedFetches[0];
    EXPECT_EQ(saved->lastSuccessfulFetch, clock.t);
}

// The rows fix an order for the first day: a valid kept day, then the last success, then the
// custom date, then the window's start on a tick or now at the start. The days run from there
// through today; a first day after today is asked for alone, as with 2024-06-01.
TEST(ZohoBookDays, TheDayToAskAndTheDaysAfterIt) {
    constexpr std::int64_t kTwoHours = 7'200'000'000;  // the app's margin
    const ScheduleWindow window{localTime("2024-05-01T10:00:00"), localTime("2024-05-01T10:05:00")};
    // Fields left unset mean that the config does not offer that source for the first day. In the
    // rows, 1'714'606'200'000'000 microseconds is 2024-05-01T23:30Z.
    struct Row {
        const char* name;
        std::optional<store::DateTime> lastSuccess;
        std::optional<store::DateTime> customDate;
        bool atStart;
        store::DateTime now;
        std::vector<std::string> days;
        std::optional<std::string> resumeDay = std::nullopt;
    } rows[] = {
        {"last success 23:30Z, the day before still open then", store::DateTime{1'714'606'200'000'000, true},
         localTime("2024-04-01T00:00:00"), false, localTime("2024-05-02T08:00:00"), {"2024-05-01", "2024-05-02"}},
        {"last success days ago: each day up to today", store::DateTime{1'714'606'200'000'000, true}, std::nullopt,
         false, localTime("2024-05-04T12:00:00"), {"2024-05-01", "2024-05-02", "2024-05-03", "2024-05-04"}},
        {"custom date without a success", std::nullopt, localTime("2024-04-30T12:00:00"), false,
         localTime("2024-05-01T10:07:00"), {"2024-04-30", "2024-05-01"}},
        {"a tick asks for the window's start", std::nullopt, std::nullopt, false, localTime("2024-05-02T00:30:00"),
         {"2024-05-01", "2024-05-02"}},
        {"the start asks for now", std::nullopt, std::nullopt, true, localTime("2024-05-02T00:30:00"), {"2024-05-02"}},
        {"a custom date after today", std::nullopt, localTime("2024-06-01T12:00:00"), false,
         localTime("2024-05-01T10:07:00"), {"2024-06-01"}},
        {"the day a run kept wins over the last success", store::DateTime{1'714'606'200'000'000, true}, std::nullopt,
         false, localTime("2024-05-04T12:00:00"), {"2024-05-03", "2024-05-04"}, "2024-05-03"},
        {"a kept day that is no day is passed over", store::DateTime{1'714'606'200'000'000, true}, std::nullopt,
         false, localTime("2024-05-03T12:00:00"), {"2024-05-01", "2024-05-02", "2024-05-03"}, "May 3"},
    };
    for (const auto& row : rows) {
        ThirdPartyConfig config;
        config.lastSuccessfulFetch = row.lastSuccess;
        config.customDate = row.customDate;
        config.resumeDay = row.resumeDay;
        EXPECT_EQ(zoho::daysToAsk(config, window, row.atStart, row.now, kTwoHours), row.days) << row.name;
    }
}

// ---- conversion ----

zoho::ZohoBookInvoiceDetails details(const QByteArray& reply) {
    // Takes the invoice object out of a full reply and reads it with the model's field table.
    // Values of the wrong kind throw JsonFormatError, which the model test relies on.
    return jsonFieldsOf<zoho::ZohoBookInvoiceDetails>().read(Json::parse(reply.toStdString()).at("invoice"));
}

// The composite split ignores the 12.5 of source tax and applies the configured rates to the gross
// 112.5: 7.5% gives 8.4375 and 5% gives 5.625, together 14.0625. That leaves 98.4375 before tax.
TEST(ZohoBookTransform, CompositeGolden) {
    const zoho::ZohoBookTransfromService transform(
        TransformSettings{std::string("REV"), TaxBreakUpTypes::composite, 7.5, 5.0});
    const auto invoices = transform.toInvoiceData({details(detail("INV-9"))});
    ASSERT_EQ(invoices.size(), 1u);
    const Invoice& inv = invoices[0];
    EXPECT_EQ(inv.invoiceNumber, "INV-9");
    EXPECT_EQ(inv.billedTo.name, "Amy");
    EXPECT_EQ(inv.billedTo.email, "");
    ASSERT_THAT(inv.total.taxes, testing::taxesAre({{"VAT", 8.4375, 7.5}, {"CONSUMPTIONTAX", 5.625, 5.0}}));
    EXPECT_EQ(inv.total.amountTaxExcluded, 98.4375);
    EXPECT_EQ(inv.total.amountTaxIncluded, 112.5);
    EXPECT_EQ(inv.total.taxAmount, 14.0625);
    // 09:30 at +0100 is 08:30 UTC, stored as microseconds since 1970.
    EXPECT_EQ(inv.createdAt, (store::DateTime{1'716'193'800'000'000, true}));
    ASSERT_EQ(inv.items.size(), 1u);
    const Items& line = inv.items[0];
    // The line's tax is taken off the rate: 100 less 14.0625 is 85.9375. finalPrice is rate times
    // quantity without that deduction, and unitPrice is 112.5, the item_total and not the rate.
    EXPECT_EQ(line.price, 85.9375);
    EXPECT_EQ(line.taxAmount, 14.0625);
    EXPECT_EQ(line.finalPrice, 100.0);
    EXPECT_EQ(line.unitPrice, 112.5);
    EXPECT_EQ(line.quantity, 1);
    EXPECT_EQ(line.revenueCode, "REV");
    ASSERT_EQ(line.taxes.size(), 2u) << "the composite split already holds CONSUMPTIONTAX";
    EXPECT_EQ(line.taxes[0].amount, 8.4375);
    EXPECT_EQ(line.taxes[1].taxRate, 5.0);
}

TEST(ZohoBookTransform, StandardTakesTheSourceTaxesAndTheirSum) {
    const zoho::ZohoBookTransfromService transform(
        TransformSettings{std::string(""), TaxBreakUpTypes::standard, 7.5, 5.0});
    // Puts one line item into the sample invoice, whose own tax of 12.5 and total of 112.5 stay
    // the same whatever the line says.
    const auto line = [&](const std::string& json) { return transform.toInvoiceData({details(detail("X", json))}).at(0); };
    const Invoice inv = line(R"({"name": "", "description": "d", "quantity": 2.7, "rate": 40.0, "item_total": 108.0,
                                "line_item_taxes": [{"tax_id": "T9", "tax_name": "VAT", "tax_amount": 8.0}]})");
    // The invoice level uses 12.5 and not the line's 8.0, so the amount before tax is 112.5 less
    // 12.5, which is 100.
    EXPECT_EQ(inv.total.taxAmount, 12.5) << "the sum of the invoice's source taxes";
    EXPECT_EQ(inv.total.amountTaxExcluded, 100.0);
    ASSERT_EQ(inv.total.taxes.size(), 1u);
    // The source gives an amount without a rate, so the rate stays unset instead of being worked
    // out.
    EXPECT_FALSE(inv.total.taxes[0].taxRate);
    const Items& item = inv.items.at(0);
    EXPECT_EQ(item.id, "No id found");
    EXPECT_EQ(item.name, "No name found");
    // The stored quantity is rounded down to 2, but the prices are computed with the full 2.7:
    // 40.0 times 2.7 is 108, where the rounded value would give 80.
    EXPECT_EQ(item.quantity, 2);
    EXPECT_EQ(item.finalPrice, 40.0 * 2.7);
    // The share taken off the rate is the invoice's tax sum over the quantity, 12.5 / 2.7, while
    // taxAmount below holds the line's own 8.0.
    EXPECT_EQ(item.price, 40.0 - 12.5 / 2.7);
    EXPECT_EQ(item.taxAmount, 8.0);
    // The configured code is empty, so the tax id of the line's source tax takes its place.
    EXPECT_EQ(item.revenueCode, "T9");
    ASSERT_EQ(item.taxes.size(), 2u);
    EXPECT_EQ(item.taxes[0].taxCode, "VAT");
    EXPECT_FALSE(item.taxes[0].taxRate);
    // The source taxes have no CONSUMPTIONTAX, so one is added with amount 0. The composite split
    // has it already and gets no second one.
    EXPECT_EQ(item.taxes[1].taxCode, "CONSUMPTIONTAX");
    EXPECT_EQ(item.taxes[1].amount, 0.0);

    // The share per unit would divide by the quantity. With 0 the division is skipped and the
    // price stays at the rate of 40.0, since an infinite price must not reach the invoice.
    const Invoice zero = line(R"({"item_id": "I", "name": "n", "quantity": 0.0, "rate": 40.0, "item_total": 0.0})");
    EXPECT_EQ(zero.items.at(0).price, 40.0) << "a quantity of 0 takes no share";
    EXPECT_TRUE(std::isfinite(zero.items.at(0).price));
    EXPECT_EQ(zero.items.at(0).revenueCode, "") << "no source taxes, no configured code";

    // Cutting off the fraction would give -1; rounding down gives -2.
    const Invoice negative = line(R"({"item_id": "I", "name": "n", "quantity": -1.5, "rate": 1.0, "item_total": 0.0})");
    EXPECT_EQ(negative.items.at(0).quantity, -2) << "rounded down";

    // The line has a source tax but no tax_id, and no code is configured. That is an error, unlike
    // a line without source taxes, which gets an empty code.
    EXPECT_THROW(line(R"({"item_id": "I", "line_item_taxes": [{"tax_name": "VAT", "tax_amount": 1.0}]})"),
                 std::invalid_argument)
        << "the revenue code must come from a tax id";
    // Removes the whole taxes key from the reply text. The standard type has no other source for
    // the split, so it throws instead of assuming zero tax.
    EXPECT_THROW(transform.toInvoiceData({details(detail("X").replace(R"("taxes": [{"tax_name": "VAT", "tax_amount": 12.5}],)", ""))}),
                 std::invalid_argument)
        << "no taxes under the standard type";
}

// With the key cut from the reply the number must stay unset and not become an empty string, which
// would look like a number that invoices could share.
TEST(ZohoBookTransform, ANumberlessInvoiceHasNoNumber) {
    const zoho::ZohoBookTransfromService transform(TransformSettings{});
    const auto inv = transform.toInvoiceData({details(detail("X").replace(R"("invoice_number": "X", )", ""))});
    EXPECT_EQ(inv.at(0).invoiceNumber, std::nullopt);
}

// Each pair swaps one value for another of the wrong kind, such as 0 for 0.0 or a number for a
// boolean, and the read must fail.
TEST(ZohoBookModel, KindsAreChecked) {
    const struct {
        const char* from;
        const char* to;
    } breaks[] = {{"\"discount\": 0.0", "\"discount\": 0"},
                  {"\"payment_terms\": 0", "\"payment_terms\": 0.0"},
                  {"\"is_inclusive_tax\": false", "\"is_inclusive_tax\": 0"},
                  {"\"custom_fields\": []", "\"custom_fields\": {}"},
                  {"\"contact_persons\": [\"p1\"]", "\"contact_persons\": [1]"},
                  {"\"reminders_sent\": \"\"", "\"reminders_sent\": \"x\""},
                  {"\"created_time\": \"2024-05-20T09:30:00+0100\"", "\"created_time\": \"yesterday\""},
                  {"\"quantity\": 1.0", "\"quantity\": 1"},
                  {"\"tags\": []", "\"tags\": null, \"documents\": 3"}};
    // The unchanged reply has to read well first, otherwise the failures below would prove nothing
    // about the swapped values.
    EXPECT_NO_THROW(details(detail("X")));
    for (const auto& b : breaks) {
        // A fresh copy for each pair, because replace() changes the array in place and earlier
        // breaks would add up.
        QByteArray reply = detail("X");
        // Guards against a pair that no longer matches the sample text: replace() would then
        // change nothing.
        ASSERT_TRUE(reply.contains(b.from)) << b.from;
        EXPECT_THROW(details(reply.replace(b.from, b.to)), JsonFormatError) << b.to;
    }
    const auto read = details(detail("X"));
    // An empty string counts as 0.0 here, while "x" in the same field is refused above.
    EXPECT_EQ(read.remindersSent, 0.0);
    EXPECT_FALSE(read.documents);
    EXPECT_EQ(read.contactPersons, std::vector<std::string>{"p1"});
    EXPECT_EQ(read.lineItems.at(0).unit, "");
    EXPECT_EQ(read.lineItems.at(0).taxPercentage, 7.5);
    // The same key has two defaults: absent documents stay unset on the invoice but become an
    // empty-handed array on a line item.
    EXPECT_TRUE(read.lineItems.at(0).documents.is_array());
    // Edits the parsed object to compare a key that is gone with one that is null. Absent line
    // items read as an empty list, and null taxes read as unset, the state that the standard
    // conversion refuses.
    Json bare = Json::parse(detail("X").toStdString()).at("invoice");
    bare.erase("line_items");
    bare["taxes"] = nullptr;
    const auto without = jsonFieldsOf<zoho::ZohoBookInvoiceDetails>().read(bare);
    EXPECT_TRUE(without.lineItems.empty());
    EXPECT_FALSE(without.taxes);
    // A line item can be read from an empty object, so none of its fields is required by the
    // model; the conversion supplies fallbacks such as "No id found".
    EXPECT_TRUE(jsonFieldsOf<zoho::LineItems>().read(Json::object()).lineItemTaxes.empty());
}

}  // namespace
}  // namespace tuvek
