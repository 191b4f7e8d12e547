/*
 * Follows an invoice from a till's HTTP request through the queue to the authority, with the app's
 * own REST server, store and poster joined together. A push stores the invoice in the box, the
 * poster that watches the box sends it on, and the scripted authority's reply decides whether it
 * is marked synced. The tests wait on counters of finished rounds instead of on time, so a count
 * of posts is read once a round has ended.
 */
#include "api_server/apiServerProvider.h"
#include "models/invoice.h"
#include "models/user.h"
#include "services/httpClient.h"
#include "states/connectivityStateProvider.h"
#include "states/invoiceStateProvider.h"
#include "store/store.h"
#include "support/qt/appFixture.h"
#include "support/qt/eventually.h"

#include <QTest>

namespace tuvek::testing {
namespace {

const QByteArray kInvoice = R"({
  "invoice_number": "POS-7781",
  "created_at": "2024-03-01T10:00:00Z",
  "billed_to": {"name": "Ada", "email": null, "phone": "080", "address": null},
  "items": [{"id": "1", "name": "Rice", "description": "bag", "quantity": 2, "tax_code": "VAT",
             "price": 100.0, "unit_price": 50.0, "tax_amount": 7.5, "discount": 0.0, "final_price": 107.5,
             "taxes": [{"tax_code": "VAT", "amount": 7.5, "tax_rate": 7.5, "tax_rate_type": "PERCENTAGE"}]}],
  "total": {"amount_tax_excluded": 100.0, "amount_tax_included": 107.5, "tax_amount": 7.5,
            "discount": 0.0, "round_off": 0.0, "taxes": []}
})";

class PipelineTest : public AppFixture {
protected:
    // The order matters: the base fixture makes the app, the sign-in and the till's user must
    // exist before a request arrives, and the round counter is connected before any test pushes.
    void SetUp() override {
        AppFixture::SetUp();
        signIn("tok-p", "obj-p");
        // push() sends this same key and secret in its headers.
        app->store().box("user").put("till:KeyKeyAB",
                                     store::Value(std::make_shared<User>("till", "KeyKeyAB", "SecretSecretSecr")));
        ApiServerProvider::Options options;
        // Port 0 lets the system pick a free port, so the real number is known only after the
        // start; push() builds its address from it.
        options.restPort = 0;
        options.grpcPort = 0;
        options.console = [](std::string_view) {};
        servers = std::make_unique<ApiServerProvider>(app->store(), app->invoiceQueue(), options);
        servers->startServer(true);
        ASSERT_TRUE(eventually([&] { return servers->restService().serverPort() != 0; }));
        // The queue watches the box from now on; each round of passes that
        // ends is counted, and whether the invoice was accepted by then.
        QObject::connect(&app->invoices(), &InvoiceStateProvider::passFinished, [this] {
            ++rounds;
            // The record is null until the invoice is queued, hence the first check. A round that
            // ends with a rejection raises rounds alone.
            if (queued() && queued()->synced) ++roundsAfterAccepted;
        });
    }
    void TearDown() override {
        // The servers were made from the app's store and queue, so they go before the base fixture
        // takes its own parts down.
        servers.reset();
        AppFixture::TearDown();
    }

    HttpResponse push(const QByteArray& body) {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/create/invoice").arg(servers->restService().serverPort()));
        request.headers = {{"Content-Type", "application/json"}, {"user-key", "KeyKeyAB"}, {"user-secret", "SecretSecretSecr"}};
        request.body = body;
        return run(app->http().send(request));
    }

    std::shared_ptr<Invoice> queued() { return app->store().box("invoice").getRecord<Invoice>("POS-7781"); }

    std::unique_ptr<ApiServerProvider> servers;
    int rounds = 0;
    int roundsAfterAccepted = 0;
};

TEST_F(PipelineTest, PushedInvoiceReachesTheAuthorityOnce) {
    // The reply is scripted before the push, as the poster may send the invoice as soon as it is
    // in the box.
    authority.enqueue("POST", "/invoice/invoice/create", ScriptedReply::json(200, R"({"status":"1"})"));
    const HttpResponse r = push(kInvoice);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(push(kInvoice).status, 200);  // the same number again: kept once
    // The round that posted it has ended: nothing more is posted.
    ASSERT_TRUE(eventually([&] { return roundsAfterAccepted >= 1; }));
    const auto posts = authority.requestsTo("/invoice/invoice/create");
    // A second post would fail here, and the ASSERT also guards the access to posts[0].
    ASSERT_EQ(posts.size(), 1);
    const Json body = Json::parse(posts[0].body.toStdString());
    EXPECT_EQ(body.at("invoice_number"), "POS-7781");
    // The till sent the time without a fraction; it is posted in the app's own form, with
    // milliseconds.
    EXPECT_EQ(body.at("created_at"), "2024-03-01T10:00:00.000Z");
    EXPECT_EQ(body.at("source_id"), "obj-p");
    // The stored count is 2 although one post went out, so it must not be read as the number of
    // posts.
    EXPECT_EQ(*app->store().box("invoiceNo").get("count")->getIf<std::int64_t>(), 2);
}

TEST_F(PipelineTest, RejectedInvoiceIsRetriedCalmlyUntilAccepted) {
    // The HTTP status is 200, but a "0" in the body is a rejection and the invoice stays pending.
    authority.enqueue("POST", "/invoice/invoice/create", ScriptedReply::json(200, R"({"status":"0"})"));
    ASSERT_EQ(push(kInvoice).status, 200);
    ASSERT_TRUE(eventually([&] { return rounds >= 1; }));
    EXPECT_EQ(authority.requestsTo("/invoice/invoice/create").size(), 1);  // no retry until the next probe

    // The probe starts the second round, which posts the invoice again.
    run(app->connectivity().hasNetwork());
    // Let that round end: a probe during a round does not retry what it tried.
    ASSERT_TRUE(eventually([&] { return rounds >= 2; }));
    EXPECT_EQ(authority.requestsTo("/invoice/invoice/create").size(), 2);
    // Scripted only after the second round has ended, so that the third post is the one to get it.
    // Here the status is the number 1, where the test above used the text "1"; both count as
    // accepted.
    authority.enqueue("POST", "/invoice/invoice/create", ScriptedReply::json(200, R"({"status":1})"));
    run(app->connectivity().hasNetwork());
    ASSERT_TRUE(eventually([&] { return roundsAfterAccepted >= 1; }));
    // One post for the push and one for each of the two probes make three.
    EXPECT_EQ(authority.requestsTo("/invoice/invoice/create").size(), 3);
}

}  // namespace
}  // namespace tuvek::testing
