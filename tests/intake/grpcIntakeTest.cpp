/*
 * Exercises the gRPC intake over real loopback connections. SetUp adds users and starts an
 * ApiService on a free port; tests then send calls through create or ping and compare the status,
 * the reply and the stored record. The calls run through offLoop because the service needs the
 * test thread's event loop to finish an invoice. Some tests stop or destroy the service in the
 * middle of a call, or drop it to use a provider or a reopened store instead.
 */
#include "intakeFixture.h"

#include "api_server/apiServerProvider.h"
#include "api_server/grpcApiService.h"
#include "store/box.h"
#include "support/qt/eventually.h"
#include "text/isoTime.h"

#include "invoice.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace tuvek::testing {
namespace {

// SetUp stores this pair for the enabled user and authorised() sends it, so the two have to stay
// the same.
constexpr const char* kKey = "K3yK3yK3";
constexpr const char* kSecret = "S3cretS3cretS3cr";

// Carries status and reply out of the client thread together. The reply says something only when
// the status is ok.
struct CallResult {
    grpc::Status status;
    invoice::CreateInvoiceResponse reply;
};

std::unique_ptr<invoice::InvoiceService::Stub> stubFor(quint16 port) {
    return invoice::InvoiceService::NewStub(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
}

// A deadline only against a hang: a busy machine answers late, not never.
std::chrono::system_clock::time_point soon() { return std::chrono::system_clock::now() + kHangWatchdog; }

// Sets just what an accepted request needs. All other fields keep their protobuf defaults, 0 or
// empty, so a test adds only the fields it is about.
invoice::CreateInvoiceRequest authorised(const std::string& number) {
    invoice::CreateInvoiceRequest r;
    r.set_key(kKey);
    r.set_secret(kSecret);
    r.set_invoicenumber(number);
    return r;
}

class GrpcIntakeTest : public IntakeTest {
protected:
    // The base constructor has already opened the store and the queue. Besides the valid user
    // there is a disabled one and one whose stored secret is empty; both must be refused. The
    // final check stops a test early if there is no port to call.
    void SetUp() override {
        addUser("till", kKey, kSecret);
        addUser("old till", "OldKeyAA", "OldSecretOldSecr", false);
        addUser("broken", "NoSecret", "");
        service = std::make_unique<ApiService>(*store, *queue, 0, console());
        service->startServer();
        ASSERT_TRUE(service->isServing());
    }
    // Ends the service while the store and queue it refers to still exist. Resetting an empty
    // pointer does nothing, so tests may drop the service themselves.
    void TearDown() override { service.reset(); }

    CallResult create(const invoice::CreateInvoiceRequest& request,
                      grpc_compression_algorithm compression = GRPC_COMPRESS_NONE) {
        // The port is read here, and the request copied into the lambda, so that the client thread
        // never touches `service`, which a test may reset while the call is under way.
        const quint16 port = service->serverPort();
        return offLoop([port, request, compression] {
            CallResult r;
            grpc::ClientContext context;
            context.set_deadline(soon());
            if (compression != GRPC_COMPRESS_NONE) context.set_compression_algorithm(compression);
            r.status = stubFor(port)->CreateInvoice(&context, request, &r.reply);
            return r;
        });
    }

    // Fills `pong` from the client thread, so it must stay alive until this returns.
    grpc::Status ping(quint16 port, invoice::Pong* pong) {
        return offLoop([port, pong] {
            grpc::ClientContext context;
            context.set_deadline(soon());
            // Makes the call wait for a connection instead of failing at once when the server is
            // only just coming up; the deadline still bounds the wait.
            context.set_wait_for_ready(true);
            google::protobuf::Empty empty;
            return stubFor(port)->Ping(&context, empty, pong);
        });
    }

    std::unique_ptr<ApiService> service;
};

// Whether a TCP connection to the loopback of `family` on `port` is accepted.
bool acceptsOn(int family, quint16 port) {
    // If no socket of this family can be made, fd is -1, the connect fails and the result is
    // false, just as for a refused connection.
    const int fd = ::socket(family, SOCK_STREAM, 0);
    int rc = -1;
    if (family == AF_INET6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ::close(fd);
    return rc == 0;
}

TEST_F(GrpcIntakeTest, ListensOnIpv4OnlyAsTheRestIntakeDoes) {
    // On a machine without IPv6 the connection below would fail whatever the service listens on
    // and would prove nothing, so the test is skipped there.
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (probe < 0) GTEST_SKIP() << "no IPv6 on this machine";
    ::close(probe);
    const quint16 port = service->serverPort();
    EXPECT_TRUE(offLoop([port] { return acceptsOn(AF_INET, port); }));
    EXPECT_FALSE(offLoop([port] { return acceptsOn(AF_INET6, port); }));
    invoice::Pong pong;
    EXPECT_TRUE(ping(port, &pong).ok());
}

// The request message is Empty, so there is no key or secret in it to check.
TEST_F(GrpcIntakeTest, PingAnswersAnyCaller) {
    invoice::Pong pong;
    const grpc::Status status = ping(service->serverPort(), &pong);
    EXPECT_TRUE(status.ok()) << status.error_message();
    EXPECT_EQ(pong.response(), "OK");
}

TEST_F(GrpcIntakeTest, AcceptsGzipMessages) {
    const CallResult r = create(authorised("INV-GZ"), GRPC_COMPRESS_GZIP);
    EXPECT_TRUE(r.status.ok()) << r.status.error_message();
    EXPECT_TRUE(queued("INV-GZ"));
}

TEST_F(GrpcIntakeTest, RefusesCallersWithoutAnEnabledUsersKeyAndSecret) {
    // Every case expects the same status and text, so the answer does not tell a caller whether
    // the key, the secret or the disabled account was the reason. The last case matches the stored
    // empty secret exactly and is still refused: equality alone is not enough.
    const struct Case {
        const char* name;
        std::string key;
        std::string secret;
    } cases[] = {
        {"no credentials", "", ""},
        {"wrong secret", kKey, "S3cretS3cretS3cX"},
        {"secret of another length", kKey, "S3cret"},
        {"key only", kKey, ""},
        {"disabled user", "OldKeyAA", "OldSecretOldSecr"},
        {"empty secret against a stored empty secret", "NoSecret", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        invoice::CreateInvoiceRequest request = authorised("INV-1");
        request.set_key(c.key);
        request.set_secret(c.secret);
        const CallResult r = create(request);
        EXPECT_EQ(r.status.error_code(), grpc::StatusCode::UNKNOWN);
        EXPECT_EQ(r.status.error_message(), "unauthorized user");
    }
    EXPECT_EQ(queuedCount(), 0u);
}

TEST_F(GrpcIntakeTest, ConvertsAndEchoesAFullInvoice) {
    invoice::CreateInvoiceRequest request = authorised("INV-7");
    request.mutable_customer()->set_name("Ada");
    request.mutable_customer()->set_email("ada@example.com");
    invoice::Items* line = request.add_items();
    line->set_id("p1");
    line->set_name("Tea");
    line->set_quantity(3);
    line->set_taxcode("VAT");
    line->set_price(100);
    // Differs from the price of 100, so mixing up the two fields in the record or the reply would
    // show below.
    line->set_unitprice(25);
    // The message holds 32-bit floats and the record doubles. 0.1f widens to 0.10000000149011612,
    // not to 0.1, and narrows back to exactly 0.1f in the reply.
    line->set_taxamount(0.1f);
    line->set_finalprice(100.1f);
    invoice::Taxes* tax = line->add_taxes();  // no rate, no rate type
    tax->set_taxcode("VAT");
    tax->set_amount(0.1f);
    invoice::Total* total = request.mutable_total();
    total->set_amounttaxexcluded(100);
    total->set_amounttaxincluded(100.1f);
    total->set_taxamount(0.1f);
    invoice::Taxes* totalTax = total->add_taxes();
    totalTax->set_taxcode("VAT");
    totalTax->set_amount(0.1f);
    totalTax->set_taxrate(7.5f);
    totalTax->set_taxratetype("percent");
    request.mutable_createdat()->set_seconds(1'700'000'000);
    request.mutable_createdat()->set_nanos(500'000'000);

    const CallResult r = create(request);
    ASSERT_TRUE(r.status.ok()) << r.status.error_message();

    // The service goes first because it refers to the store and queue that reopenStore destroys.
    // Reading from the reopened store shows that an acknowledged invoice is on disk and can be
    // read back, not merely held in memory.
    service.reset();
    reopenStore();
    const auto stored = queued("INV-7");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->billedTo.name, "Ada");
    EXPECT_EQ(stored->billedTo.phone, "");  // absent texts read ""
    ASSERT_EQ(stored->items.size(), 1u);
    const Items& item = stored->items[0];
    EXPECT_EQ(item.quantity, 3);
    EXPECT_EQ(item.price, 100.0);
    EXPECT_EQ(item.unitPrice, 25.0);
    EXPECT_EQ(item.taxAmount, 0.10000000149011612);  // widened from 32 bits
    EXPECT_EQ(item.revenueCode, "");
    ASSERT_EQ(item.taxes.size(), 1u);
    EXPECT_EQ(item.taxes[0].taxRate, 0.0);
    EXPECT_EQ(item.taxes[0].taxRateType, "");
    EXPECT_EQ(stored->total.taxes.at(0).taxRate, 7.5);
    // 1,700,000,000 seconds after 1970 is 22:13:20 on that day, and 500,000,000 nanoseconds add
    // the half second.
    EXPECT_EQ(isoText(stored->createdAt), "2023-11-14T22:13:20.500Z");

    // The reply carries the line's unit price, not its price.
    const invoice::CreateInvoiceResponse& reply = r.reply;
    EXPECT_EQ(reply.invoicenumber(), "INV-7");
    EXPECT_EQ(reply.customer().name(), "Ada");
    ASSERT_EQ(reply.items_size(), 1);
    EXPECT_EQ(reply.items(0).unitprice(), 25.0f);
    EXPECT_EQ(reply.items(0).price(), 100.0f);
    EXPECT_EQ(reply.items(0).taxamount(), 0.1f);
    EXPECT_EQ(reply.total().taxes(0).taxratetype(), "percent");
    EXPECT_EQ(reply.createdat().seconds(), 1'700'000'000);
    EXPECT_EQ(reply.createdat().nanos(), 500'000'000);
}

TEST_F(GrpcIntakeTest, TimesFromTheMessage) {
    // The largest 64-bit integer, not an infinity. Turning that many seconds into microseconds
    // would overflow 64 bits.
    const auto inf = std::numeric_limits<std::int64_t>::max();
    // Nanoseconds count forward even before 1970: -1 s plus 500,000,000 ns is half a second before
    // midnight, 23:59:59.500. With 123,456,789 ns the last 789 are dropped from the record and the
    // reply alike. The limit lies at 8,640,000,000,000 seconds, which is 100,000,000 days of
    // 86,400 seconds, so one second more is refused.
    const struct Case {
        const char* name;
        std::optional<std::pair<std::int64_t, std::int32_t>> time;  // absent when nullopt
        const char* stored;                                         // ISO text; null when refused
        std::int64_t replySeconds;
        std::int32_t replyNanos;
    } cases[] = {
        {"absent", std::nullopt, "1970-01-01T00:00:00.000Z", 0, 0},
        {"before 1970", std::pair{-1, 500'000'000}, "1969-12-31T23:59:59.500Z", -1, 500'000'000},
        {"microseconds kept, nanoseconds cut", std::pair{-86'400, 123'456'789}, "1969-12-31T00:00:00.123456Z", -86'400,
         123'456'000},
        {"far past the store's range", std::pair{inf, 0}, nullptr, 0, 0},
        {"just past the store's range", std::pair{8'640'000'000'001, 0}, nullptr, 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own number, T-1 to T-5, so a record from an earlier case cannot
        // satisfy the lookup.
        const std::string number = "T-" + std::to_string(++n);
        invoice::CreateInvoiceRequest request = authorised(number);
        // Without this the field stays unset, which must read as second 0 and so as the start of
        // 1970.
        if (c.time) {
            request.mutable_createdat()->set_seconds(c.time->first);
            request.mutable_createdat()->set_nanos(c.time->second);
        }
        const CallResult r = create(request);
        if (!c.stored) {
            EXPECT_EQ(r.status.error_code(), grpc::StatusCode::UNKNOWN);
            EXPECT_NE(r.status.error_message().find("outside the range that can be stored"), std::string::npos)
                << r.status.error_message();
            EXPECT_FALSE(queued(number));
            continue;
        }
        ASSERT_TRUE(r.status.ok()) << r.status.error_message();
        ASSERT_TRUE(queued(number));
        EXPECT_EQ(isoText(queued(number)->createdAt), c.stored);
        EXPECT_EQ(r.reply.createdat().seconds(), c.replySeconds);
        EXPECT_EQ(r.reply.createdat().nanos(), c.replyNanos);
    }
}

TEST_F(GrpcIntakeTest, RefusesAmountsThatAreNotFinite) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // `field` is the path the error has to name, with positions counted from 0: the first tax of
    // the first line is items[0].taxes[0]. Each setter touches one amount, so no other can cause
    // the refusal.
    const struct Case {
        const char* name;
        void (*set)(invoice::CreateInvoiceRequest&, float);
        float value;
        const char* field;
    } cases[] = {
        {"line price NaN", [](invoice::CreateInvoiceRequest& r, float v) { r.add_items()->set_price(v); }, nan,
         "items[0].price"},
        {"line tax rate infinite",
         [](invoice::CreateInvoiceRequest& r, float v) { r.add_items()->add_taxes()->set_taxrate(v); }, inf,
         "items[0].taxes[0].taxRate"},
        {"total below minus infinity", [](invoice::CreateInvoiceRequest& r, float v) { r.mutable_total()->set_roundoff(v); },
         -inf, "total.roundOff"},
        {"total tax amount NaN",
         [](invoice::CreateInvoiceRequest& r, float v) { r.mutable_total()->add_taxes()->set_amount(v); }, nan,
         "total.taxes[0].amount"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        invoice::CreateInvoiceRequest request = authorised("INV-NAN");
        c.set(request, c.value);
        const CallResult r = create(request);
        EXPECT_EQ(r.status.error_code(), grpc::StatusCode::UNKNOWN);
        EXPECT_EQ(r.status.error_message(),
                  std::string("Amount \"") + c.field + "\" is not a finite number; the invoice cannot be posted.");
    }
    EXPECT_EQ(queuedCount(), 0u);
    // No value at all, rather than 0: the refusals came before the counter was first written.
    EXPECT_EQ(counter(), std::nullopt);
}

TEST_F(GrpcIntakeTest, RefusesEmptyNumbersAndNumbersWithControlCharacters) {
    // The two NUL cases give an explicit length because a plain C string would end at the NUL:
    // "INV\0-1" would arrive as the valid number "INV" instead of six bytes.
    const struct Case {
        const char* name;
        std::string number;
        const char* message;
    } cases[] = {
        {"missing or empty", "", "Invoice number is empty."},
        {"NUL alone", std::string(1, '\0'), "Invoice number holds a control character."},
        {"NUL inside", std::string("INV\0-1", 6), "Invoice number holds a control character."},
        {"line feed", "INV-1\n", "Invoice number holds a control character."},
        {"DEL", "INV\x7f", "Invoice number holds a control character."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CallResult r = create(authorised(c.number));
        EXPECT_EQ(r.status.error_code(), grpc::StatusCode::UNKNOWN);
        EXPECT_EQ(r.status.error_message(), c.message);
    }
    // A number field sent with the wrong wire type reads as "" and is refused too.
    std::string bytes;
    ASSERT_TRUE(authorised("").SerializeToString(&bytes));
    bytes += "\x30\x2a";  // field 6 as the varint 42
    invoice::CreateInvoiceRequest reread;
    // Parsing succeeds because protobuf sets a field with an unexpected wire type aside as
    // unknown. The tag byte 0x30 is 48, that is 6 * 8 + 0: field 6, wire type varint.
    ASSERT_TRUE(reread.ParseFromString(bytes));
    EXPECT_EQ(reread.invoicenumber(), "");
    EXPECT_EQ(create(reread).status.error_message(), "Invoice number is empty.");
    EXPECT_EQ(queuedCount(), 0u);
    EXPECT_EQ(counter(), std::nullopt);
    // The same intake still takes a real number.
    EXPECT_TRUE(create(authorised("INV-OK")).status.ok());
    EXPECT_EQ(queuedCount(), 1u);
}

TEST_F(GrpcIntakeTest, StopAnswersTheCallInProgressWithoutBlockingTheLoop) {
    // Stop once the invoice is written but before it is durable: the shutdown
    // waits for this call, which needs the event loop to finish.
    store->box("invoice").listen([this](const store::BoxEvent&) { service->stopServer(); });
    // Read before the call, since the service has been stopped by the time the port is tried
    // again.
    const quint16 port = service->serverPort();
    const CallResult r = create(authorised("INV-S"));
    EXPECT_TRUE(r.status.ok()) << r.status.error_message();
    EXPECT_TRUE(queued("INV-S"));
    // Stopping only begins the shutdown. Waiting here lets it finish before the port is expected
    // to refuse connections.
    EXPECT_TRUE(eventually([&] { return !service->isShuttingDown(); }));
    EXPECT_TRUE(offLoop([port] { return connectionRefused(port); }));
}

TEST_F(GrpcIntakeTest, EndingTheServiceEndsCallsStillWaitingForTheLoop) {
    // Destroys the service from inside the write that one of its own calls started, so that call
    // can no longer be completed by the loop.
    store->box("invoice").listen([this](const store::BoxEvent&) { service.reset(); });
    const CallResult r = create(authorised("INV-E"));
    // The client gets an error although the invoice is stored: UNAVAILABLE does not mean that
    // nothing was queued.
    EXPECT_EQ(r.status.error_code(), grpc::StatusCode::UNAVAILABLE);
    // The write goes on without the service that began it, so it is given time to finish before
    // the record is checked.
    waitForFlushes();
    EXPECT_TRUE(queued("INV-E"));
}

TEST_F(GrpcIntakeTest, StopAndStartWithinASecondServesAgainOnTheSamePort) {
    service.reset();
    ApiServerProvider::Options options;
    // A fixed port is needed here. With 0 each start could get a different one, and taking the
    // same port again would not be tested.
    options.grpcPort = freePort();
    options.restPort = 0;
    options.console = console();
    ApiServerProvider provider(*store, *queue, options);
    // From the second round on, each start directly follows a stop, so the new server needs a port
    // the old one has only just been told to give up.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        provider.startServer();
        ASSERT_TRUE(eventually([&] { return provider.grpcService().isServing(); }));
        invoice::Pong pong;
        EXPECT_TRUE(ping(options.grpcPort, &pong).ok());
        provider.stopServer();
    }
    // A round that failed to listen and recovered later would still have left this line behind.
    EXPECT_FALSE(consoleHas("Server Start  error"));
}

TEST_F(GrpcIntakeTest, ATakenPortIsReported) {
    // Shares the store, queue and console with the first service and asks for the port that one
    // holds. The start must report this and return, leaving the first service undisturbed.
    ApiService second(*store, *queue, service->serverPort(), console());
    second.startServer();
    EXPECT_FALSE(second.isServing());
    EXPECT_TRUE(consoleHas("Server Start  error: gRPC intake cannot listen on 0.0.0.0:" +
                           std::to_string(service->serverPort())));
    // The first server still answers every call.
    invoice::Pong pong;
    EXPECT_TRUE(ping(service->serverPort(), &pong).ok());
}

}  // namespace
}  // namespace tuvek::testing
