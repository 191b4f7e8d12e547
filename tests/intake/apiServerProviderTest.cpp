/*
 * Drives an ApiServerProvider, which runs a REST and a gRPC server over the fixture's store and
 * queue, and checks what it reports against what its servers do. The scenarios are repeated starts
 * and stops, ports that are already held, and a store with one box closed. The provider lives on
 * the test's own thread, so blocking client calls go through offLoop and leave that thread's event
 * loop free to answer them.
 */
#include "intakeFixture.h"

#include "api_server/apiServerProvider.h"
#include "store/box.h"

#include "invoice.grpc.pb.h"
#include "support/qt/eventually.h"

#include <grpcpp/grpcpp.h>

#include <QSignalSpy>
#include <QTcpServer>

namespace tuvek::testing {
namespace {

class ApiServerProviderTest : public IntakeTest {
protected:
    // Port 0 lets the system pick a free port, so tests read the real one from serverPort() once
    // started. The console is the fixture's, which is where consoleHas looks.
    ApiServerProvider::Options options() {
        ApiServerProvider::Options o;
        o.restPort = 0;
        o.grpcPort = 0;
        o.console = console();
        return o;
    }
};

TEST_F(ApiServerProviderTest, StartsAndStopsBothServersAndTellsItsListeners) {
    ApiServerProvider provider(*store, *queue, options());
    QSignalSpy changed(&provider, &ApiServerProvider::changed);
    EXPECT_FALSE(provider.isRunning());

    // One provider and one spy serve the whole table, so each step starts from the state the last
    // one left. The notifications are a running total: the silent start leaves 0, then each call
    // adds one even when nothing changes, so stopping twice takes the count from 1 to 3.
    const struct Step {
        const char* name;
        void (*act)(ApiServerProvider&);
        bool running;
        int notifications;
    } steps[] = {
        {"start without telling", [](ApiServerProvider& p) { p.startServer(true); }, true, 0},
        {"start again", [](ApiServerProvider& p) { p.startServer(); }, true, 1},
        {"stop", [](ApiServerProvider& p) { p.stopServer(); }, false, 2},
        {"stop again", [](ApiServerProvider& p) { p.stopServer(); }, false, 3},
        {"start", [](ApiServerProvider& p) { p.startServer(); }, true, 4},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(provider);
        EXPECT_EQ(provider.isRunning(), s.running);
        EXPECT_EQ(changed.count(), s.notifications);
        EXPECT_EQ(provider.restService().isListening(), s.running);
        if (s.running) {
            // Serving is polled because a start right after a stop, as in the last step, may not
            // be serving yet when startServer returns. A stop has to show at once.
            EXPECT_TRUE(eventually([&] { return provider.grpcService().isServing(); }));
        } else {
            EXPECT_FALSE(provider.grpcService().isServing());
        }
    }
}

TEST_F(ApiServerProviderTest, TakenPortsAreReportedWhileItReadsRunning) {
    // These sockets hold both ports until the test ends, so each server's attempt to listen
    // collides with one of them.
    QTcpServer restHolder;
    QTcpServer grpcHolder;
    ASSERT_TRUE(restHolder.listen(QHostAddress::AnyIPv4, 0));
    ASSERT_TRUE(grpcHolder.listen(QHostAddress::AnyIPv4, 0));
    ApiServerProvider::Options o = options();
    o.restPort = restHolder.serverPort();
    o.grpcPort = grpcHolder.serverPort();
    ApiServerProvider provider(*store, *queue, o);
    provider.startServer();
    // Running means that a start was asked for and not yet stopped, not that a port was obtained:
    // it holds with both servers down.
    EXPECT_TRUE(provider.isRunning());
    EXPECT_FALSE(provider.restService().isListening());
    EXPECT_FALSE(provider.grpcService().isServing());
    EXPECT_TRUE(consoleHas("Server Start  error: REST intake cannot listen on port " + std::to_string(o.restPort)));
    EXPECT_TRUE(consoleHas("Server Start  error: gRPC intake cannot listen on 0.0.0.0:" + std::to_string(o.grpcPort)));
}

// A box the intake needs that could not be opened at start-up: both servers
// still listen, and every request that needs the box is answered with an
// error naming it; nothing is acknowledged, nothing queued.
TEST_F(ApiServerProviderTest, ABoxTheIntakeCannotReadIsNamedInEveryAnswerThatNeedsIt) {
    // The text in `says` must appear in the REST and in the gRPC answer alike. Ping has to look up
    // the caller, so only the closed user box turns it into 503; it needs none of the other three
    // boxes and stays 200.
    const struct Case {
        const char* box;
        int pingStatus;  // REST ping of a known client
        const char* says;
    } cases[] = {
        {"invoice", 200, "The invoice queue cannot be read: the record box \"invoice\" could not be opened at start-up"},
        {"invoiceNo", 200, "The invoice queue cannot be read: the record box \"invoiceNo\" could not be opened at start-up"},
        {"user", 503, "The API client users cannot be read: the record box \"user\" could not be opened at start-up"},
        // Without the numbers the authority accepted, a number sent again cannot be told from a new one.
        {"ACCEPTED_INVOICES", 200,
         "The invoice queue cannot be read: the record box \"ACCEPTED_INVOICES\" could not be opened at start-up"},
    };
    addUser("till", "K3yK3yK3", "S3cretS3cretS3cr");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        // A new store on the same directory undoes the closing done in the last round and still
        // has the user added above. The provider of the last round is already gone, as it was
        // built on the store replaced here.
        reopenStore();
        store->closeBox(c.box);  // as when its file could not be opened
        std::vector<std::string> failures;
        ApiServerProvider::Options o = options();
        o.startFailed = [&failures](const std::string& text) { failures.push_back(text); };
        ApiServerProvider provider(*store, *queue, o);
        provider.startServer();
        ASSERT_TRUE(provider.restService().isListening());
        ASSERT_TRUE(provider.grpcService().isServing());
        EXPECT_TRUE(failures.empty());

        const quint16 rest = provider.restService().serverPort();
        // Ends after the last header without the blank line, so each request can add headers of
        // its own; ping adds just the closing line break.
        const QByteArray auth = "Host: localhost\r\nuser-key: K3yK3yK3\r\nuser-secret: S3cretS3cretS3cr\r\n";
        const QByteArray body = R"({"invoice_number":"INV-1","billed_to":{},"items":[],"total":{"amount_tax_excluded":0,)"
                                R"("amount_tax_included":0,"tax_amount":0,"discount":0,"round_off":0,"taxes":[]},)"
                                R"("created_at":"2024-01-31T10:00:00"})";
        const RawResponse created = offLoop([&] {
            return rawExchange1(rest, "POST /api/v1/create/invoice HTTP/1.1\r\n" + auth +
                                          "Content-Type: application/json\r\nContent-Length: " +
                                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
        });
        EXPECT_EQ(created.status, 503);
        const Json answer = Json::parse(created.body.toStdString());
        EXPECT_EQ(answer["success"], false);
        EXPECT_NE(answer["message"].get<std::string>().find(c.says), std::string::npos) << created.body.toStdString();
        const RawResponse ping = offLoop([&] { return rawExchange1(rest, "GET /api/v1/ping HTTP/1.1\r\n" + auth + "\r\n"); });
        EXPECT_EQ(ping.status, c.pingStatus);

        const quint16 grpcPort = provider.grpcService().serverPort();
        const grpc::Status status = offLoop([grpcPort] {
            auto stub = invoice::InvoiceService::NewStub(
                grpc::CreateChannel("127.0.0.1:" + std::to_string(grpcPort), grpc::InsecureChannelCredentials()));
            grpc::ClientContext context;
            context.set_deadline(std::chrono::system_clock::now() + kHangWatchdog);
            invoice::CreateInvoiceRequest request;
            request.set_key("K3yK3yK3");
            request.set_secret("S3cretS3cretS3cr");
            request.set_invoicenumber("INV-2");
            invoice::CreateInvoiceResponse reply;
            return stub->CreateInvoice(&context, request, &reply);
        });
        // An unreadable box gives UNAVAILABLE, the counterpart of the 503 above.
        EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAVAILABLE);
        EXPECT_NE(status.error_message().find(c.says), std::string::npos) << status.error_message();
        provider.stopServer();

        // Left out where the invoice box itself is the closed one. In the other cases zero shows
        // that neither INV-1 nor INV-2 was stored.
        if (std::string_view(c.box) != "invoice") EXPECT_EQ(store->box("invoice").length(), 0u);
    }
}

}  // namespace
}  // namespace tuvek::testing
