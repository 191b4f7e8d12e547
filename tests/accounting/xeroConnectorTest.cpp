#include "integration/connectors/xero/main.h"

#include "accounting/accountingConnectorFixture.h"
#include "store/store.h"

#include <gtest/gtest.h>

namespace tuvek {
namespace {

using namespace Qt::StringLiterals;
using testing::localTime;
using testing::ScriptedReply;

constexpr const char* kTokens =
    R"({"access_token":"XA1","token_type":"Bearer","expires_in":1800,"refresh_token":"XR1","id_token":"XI1","scope":"openid email"})";
constexpr const char* kConnections =
    R"([{"id":"c1","authEventId":"e1","tenantId":"tenant-1","tenantType":"ORGANISATION","tenantName":"Demo",
         "createdDateUtc":"2019-07-09T23:40:30.1833130","updatedDateUtc":"2020-05-15T01:35:13.8491980"}])";

QByteArray invoicesReply(int count) {
    QByteArray items;
    for (int i = 0; i < count; ++i) {
        if (i) items += ',';
        items += R"({"InvoiceNumber":"INV-)" + QByteArray::number(i) +
                 R"(","Total":10.0,"Date":"/Date(1716192000000+0000)/","LineItems":[{"UnitAmount":10.0,"Quantity":1.0,"Item":{"ItemID":"i"}}]})";
    }
    return R"({"Invoices":[)" + items + "]}";
}

class XeroConnectorTest : public testing::AccountingConnectorTest {
protected:
    static constexpr const char* kInvoicesPath = "/api.xro/2.0/Invoices";

    ThirdPartyConfig xeroForm() const {
        ThirdPartyConfig f = form(ThirdPartyIntegrationType::xero);
        f.integrationKey = "x-client";
        f.integrationSecret = "x-secret";
        f.defaultIntegrationRevenueCode = "REV-X";
        return f;
    }

    void storeCredentials(store::DateTime expiration, std::optional<std::string> tenant) {
        auto record = std::make_shared<XeroCredentials>();
        record->credData.accessToken = "XA0";
        record->credData.refreshToken = "XR0";
        record->credData.tenantId = std::move(tenant);
        record->credData.tokenEndpoint = server.baseUrl().toStdString() + "/connect/token";
        record->credData.expiration = expiration;
        store->openBox("XeroCredentials").put("XeroCredentials", store::Value(std::move(record)));
    }

    std::shared_ptr<XeroCredentials> storedRecord() const {
        return store->box("XeroCredentials").getRecord<XeroCredentials>("XeroCredentials");
    }
};

TEST_F(XeroConnectorTest, TheStartRunSignsInFindsTheTenantAndQueuesTheDaysInvoices) {
    server.enqueue("POST", "/connect/token", ScriptedReply::json(200, kTokens));
    server.enqueue("GET", "/connections", ScriptedReply::json(200, kConnections));
    server.enqueue("GET", kInvoicesPath, ScriptedReply::json(200, invoicesReply(2)));
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();

    ASSERT_EQ(launcher->opened.size(), 1);
    EXPECT_EQ(QUrlQuery(launcher->opened.front()).queryItemValue(u"scope"_s, QUrl::FullyDecoded),
              u"offline_access accounting.transactions openid profile email accounting.contacts accounting.settings"_s);
    const auto connections = server.requestsTo("/connections");
    ASSERT_EQ(connections.size(), 1);
    EXPECT_EQ(connections[0].header("Authorization"), "Bearer XA1");
    const auto invoices = server.requestsTo(kInvoicesPath);
    ASSERT_EQ(invoices.size(), 1);
    // Started at 10:07:42: the day of 11:07.
    EXPECT_EQ(invoices[0].target, "/api.xro/2.0/Invoices?page=1&where=Date=DateTime(2024,%2005,%2020)");
    EXPECT_EQ(invoices[0].header("xero-tenant-id"), "tenant-1");
    EXPECT_EQ(invoices[0].header("Authorization"), "Bearer XA1");
    EXPECT_EQ(invoices[0].header("Accept"), "application/json");
    EXPECT_EQ(queued().size(), 2u);
    EXPECT_EQ(queued()[0]->items.at(0).revenueCode, "REV-X");

    const auto record = storedRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->credData.accessToken, "XA1");
    EXPECT_EQ(record->credData.tenantId, "tenant-1");
    EXPECT_EQ(record->credData.isExpired, false);
    const auto rows = requestRows();
    ASSERT_EQ(rows.size(), 2u) << "the connections row and the invoices row";
    EXPECT_EQ(rows[0]->title->rfind("XERO Connections API \n", 0), 0u) << *rows[0]->title;
    EXPECT_EQ(rows[0]->statusCode, "200");
    EXPECT_EQ(rows[0]->headers, "{Authorization: }");
    EXPECT_NE(rows[0]->responseBody->find("tenant-1"), std::string::npos);
    EXPECT_TRUE(periodic->isActive());
}

TEST_F(XeroConnectorTest, AFailedStartSignInIsLoggedAndStopsTheSchedule) {
    launcher->answer = [](const QUrlQuery& q) -> QString {
        return u"error=access_denied&state="_s + q.queryItemValue(u"state"_s);
    };
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    const auto errors = errorEntries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("XERO OAUTH::"), std::string::npos);
    EXPECT_NE(errors[0].find("access_denied"), std::string::npos);
    EXPECT_FALSE(periodic->isActive());
    EXPECT_TRUE(storedConfig()->failedFetches.empty());
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(XeroConnectorTest, AListenerPortInUseAtTheStartStopsTheSchedule) {
    QTcpServer ours;
    ASSERT_TRUE(ours.listen(QHostAddress::LocalHost, 0));
    services->settings.xeroRedirectPort = std::to_string(ours.serverPort());
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_FALSE(periodic->isActive());
    EXPECT_TRUE(launcher->opened.isEmpty());
    EXPECT_TRUE(ours.isListening()) << "our own listener is never ended";
    const auto errors = errorEntries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Failed to create server socket"), std::string::npos);
}

TEST_F(XeroConnectorTest, AnEmptyStoredTenantIsLookedUpAgainAndTheDayStaysFixed) {
    clock.set("2024-05-20T22:57:10");  // the start's day: 23:57, the 20th
    storeCredentials(store::DateTime{clock.t.micros + 86'400'000'000LL * 3, false}, std::string());
    server.enqueue("GET", "/connections", ScriptedReply::json(200, kConnections));
    server.enqueue("GET", kInvoicesPath, ScriptedReply::json(200, R"({"Invoices":[]})"));
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_TRUE(launcher->opened.isEmpty());
    EXPECT_EQ(server.requestsTo("/connections").size(), 1);
    EXPECT_EQ(server.requestsTo(kInvoicesPath).at(0).header("xero-tenant-id"), "tenant-1");
    EXPECT_EQ(storedRecord()->credData.tenantId, "tenant-1");

    // The second tick's window starts at 23:02, an hour before the 21st: the
    // day stays the start's. The tenant is known now.
    tick();
    tick();
    ASSERT_EQ(server.requestsTo(kInvoicesPath).size(), 3);
    for (const auto& request : server.requestsTo(kInvoicesPath))
        EXPECT_EQ(request.target, "/api.xro/2.0/Invoices?page=1&where=Date=DateTime(2024,%2005,%2020)");
    EXPECT_EQ(server.requestsTo("/connections").size(), 1);
}

TEST_F(XeroConnectorTest, AnExpiredTokenIsRefreshedWithTheNewTenantStored) {
    storeCredentials(store::DateTime{clock.t.micros - 1, false}, std::string("old-tenant"));
    server.enqueue("POST", "/connect/token",
                   ScriptedReply::json(200, R"({"access_token":"XA2","expires_in":1800,"token_type":"Bearer","refresh_token":"XR2","scope":"a b"})"));
    server.enqueue("GET", "/connections", ScriptedReply::json(200, kConnections));
    server.enqueue("GET", kInvoicesPath, ScriptedReply::json(200, invoicesReply(100)));
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    const auto refresh = server.requestsTo("/connect/token");
    ASSERT_EQ(refresh.size(), 1);
    EXPECT_EQ(refresh[0].header("grant_type"), "refresh_token");
    EXPECT_EQ(refresh[0].body, "grant_type=refresh_token&refresh_token=XR0&client_id=x-client&client_secret=x-secret");
    EXPECT_EQ(server.requestsTo("/connections").at(0).header("Authorization"), "Bearer XA2");
    EXPECT_EQ(server.requestsTo(kInvoicesPath).at(0).header("xero-tenant-id"), "tenant-1");
    const auto record = storedRecord();
    EXPECT_EQ(record->credData.accessToken, "XA2");
    EXPECT_EQ(record->credData.refreshToken, "XR2");
    EXPECT_EQ(record->credData.tenantId, "tenant-1");
    EXPECT_EQ(record->credData.scopes, (std::vector<std::string>{"a b"}));
    EXPECT_EQ(record->credData.expiration->micros, clock.t.micros + 1'800'000'000);
    EXPECT_FALSE(record->credData.isExpired);
    EXPECT_EQ(queued().size(), 100u);
    EXPECT_EQ(storedConfig()->page, 2) << "a full page moves the cursor";
}

TEST_F(XeroConnectorTest, AFailedRefreshStoresTheOldRecordAndFetchesNothing) {
    storeCredentials(store::DateTime{clock.t.micros - 1, false}, std::string("tenant-0"));
    server.enqueue("POST", "/connect/token", ScriptedReply::json(400, R"({"error":"invalid_grant","access_token":"LEAK"})"));
    server.enqueue("GET", "/connections", ScriptedReply::json(401, R"({"Title":"Unauthorized"})"));
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_TRUE(server.requestsTo(kInvoicesPath).isEmpty());
    EXPECT_EQ(storedRecord()->credData.accessToken, "XA0");
    EXPECT_EQ(storedRecord()->credData.isExpired, true);
    bool refreshLogged = false;
    for (const auto& e : errorEntries()) {
        EXPECT_EQ(e.find("LEAK"), std::string::npos) << e;
        refreshLogged = refreshLogged || e.find("Xero RefreshToken() error::") != std::string::npos;
    }
    EXPECT_TRUE(refreshLogged);
    EXPECT_TRUE(periodic->isActive());
}

// An invoice that does not match its model is left out with its entry; the
// others are queued, the schedule goes on, and the page it filled still counts
// as full, so the next run asks for the next page.
TEST_F(XeroConnectorTest, AnUnreadableInvoiceIsLeftOutAndStillFillsThePage) {
    storeCredentials(store::DateTime{clock.t.micros + 60'000'000, false}, std::string("tenant-0"));
    QByteArray page = invoicesReply(100);
    page.replace(R"({"InvoiceNumber":"INV-5","Total":10.0,)", R"({"InvoiceNumber":"INV-5","Total":215,)");
    server.enqueue("GET", kInvoicesPath, ScriptedReply::json(200, page));
    configure(xeroForm());
    ASSERT_TRUE(startFromStore());
    waitForRuns();
    EXPECT_EQ(queued().size(), 99u);
    EXPECT_TRUE(periodic->isActive());
    const auto saved = storedConfig();
    ASSERT_EQ(saved->failedFetches.size(), 1u);
    EXPECT_NE(saved->failedFetches[0].find("xero: record 6 of 100 was left out: Wrong type for \"Invoices[5].Total\""),
              std::string::npos)
        << saved->failedFetches[0];
    EXPECT_EQ(saved->page, 2);
}

TEST(XeroDayTest, DayOfTheCustomDateOrOfTheStartPlusAnHour) {
    ThirdPartyConfig config;
    EXPECT_EQ(xero::dayText(config, localTime("2024-05-06T23:30:00")), "2024, 05, 07");
    EXPECT_EQ(xero::dayText(config, localTime("2024-05-06T10:07:00")), "2024, 05, 06");
    config.customDate = localTime("2023-12-31T08:00:00");
    EXPECT_EQ(xero::dayText(config, localTime("2024-05-06T23:30:00")), "2023, 12, 31");
}

}  // namespace
}  // namespace tuvek
