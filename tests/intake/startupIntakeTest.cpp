// The intake during start-up: the boxes open side by side, and whichever
// comes in last, no invoice is answered before both the queue and the kept
// accepted numbers are known.

#include "intakeFixture.h"

#include "api_server/apiServerProvider.h"
#include "models/createInvoice.h"
#include "models/user.h"
#include "store/box.h"
#include "store/fileSystem.h"
#include "store/store.h"
#include "support/qt/appFixture.h"

#include "invoice.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

namespace tuvek::testing {
namespace {

// The same pair goes into the user box in SetUp and into the REST and gRPC requests, so a change
// here keeps the three in step.
const QByteArray kKey = "K3yK3yK3";
const QByteArray kSecret = "S3cretS3cretS3cr";
// Generous: only says that something hung.
constexpr int kWatchdogMs = 300000;

// The disk, but the open of a held box file waits until the test lets it go.
class HeldFileSystem final : public store::FileSystem {
public:
    explicit HeldFileSystem(std::set<std::string> held) : held_(std::move(held)) {}
    ~HeldFileSystem() override { releaseAll(); }

    // Opens of different files may wait on the one condition, so all are woken and each checks its
    // own name again; waking just one could pick an open that is still held.
    void release(const std::string& fileName) {
        std::lock_guard lock(mutex_);
        held_.erase(fileName);
        changed_.notify_all();
    }
    void releaseAll() {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }

    // Files are matched by the part after the last slash: "a/b/invoice.hive" waits under
    // "invoice.hive". Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    std::shared_ptr<store::File> open(const std::string& path, Mode mode) override {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so a file that was not held, or was let
        // go earlier, opens at once.
        changed_.wait(lock, [&] { return !held_.count(name); });
        // Unlocked before the disk is touched, so a slow open blocks neither the opens of other
        // boxes nor a release from the test.
        lock.unlock();
        return disk_->open(path, mode);
    }
    bool exists(const std::string& path) override { return disk_->exists(path); }
    void remove(const std::string& path) override { disk_->remove(path); }
    void rename(const std::string& from, const std::string& to) override { disk_->rename(from, to); }
    void createDirectories(const std::string& path) override { disk_->createDirectories(path); }
    void syncDirectory(const std::string& path) override { disk_->syncDirectory(path); }
    std::unique_ptr<store::FileLock> lockExclusive(const std::string& path) override {
        return disk_->lockExclusive(path);
    }
    std::unique_ptr<store::FileLock> lockDataFile(const std::string& path) override {
        return disk_->lockDataFile(path);
    }

private:
    std::shared_ptr<store::FileSystem> disk_ = store::posixFileSystem();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> held_;
};

// The number goes into the JSON unescaped, so it must not contain quotes, backslashes or control
// characters.
QByteArray invoiceBody(const QByteArray& number) {
    return R"({"invoice_number":")" + number +
           R"(","billed_to":{},"items":[],"total":{"amount_tax_excluded":0,"amount_tax_included":0,"tax_amount":0,)"
           R"("discount":0,"round_off":0,"taxes":[]},"created_at":"2024-01-31T10:00:00"})";
}

QByteArray restCreate(const QByteArray& number) {
    // Built before the headers because Content-Length needs its size, which QByteArray counts in
    // bytes.
    const QByteArray body = invoiceBody(number);
    return "POST /api/v1/create/invoice HTTP/1.1\r\nHost: localhost\r\nuser-key: " + kKey + "\r\nuser-secret: " +
           kSecret + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// One CreateInvoice call, failing at once when nothing listens.
grpc::Status grpcCreate(quint16 port, const std::string& number) {
    // Creating the channel does not connect yet; the call does. As it does not ask to wait for
    // readiness, a refused connection ends it with UNAVAILABLE instead of lasting until the
    // deadline.
    auto stub = invoice::InvoiceService::NewStub(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(kWatchdogMs));
    invoice::CreateInvoiceRequest request;
    request.set_key(kKey.toStdString());
    request.set_secret(kSecret.toStdString());
    request.set_invoicenumber(number);
    invoice::CreateInvoiceResponse reply;
    return stub->CreateInvoice(&context, request, &reply);
}

// Each name must end in ".hive", since openExceptHeld cuts five characters off to get the box
// name. A box left out of this list is not waited for.
const std::vector<std::string> kStartupFiles = {
    "user_auth.hive", "env_store.hive", "invoice.hive", "invoiceno.hive", "user.hive",
    "third_party_config_store.hive", "config_history.hive", "quickbookcred.hive", "xerocredentials.hive",
    "zohobookcred.hive", "requestlog.hive", "lastinvoice.hive", "semperposinvoice.hive", "errors.hive",
    "accepted_invoices.hive"};

// The boxes come in in the order a case lets them go: held ones last.
struct LoadingOrder {
    const char* name;
    // A vector, since the order matters: the test lets the front one go first and checks again
    // before each further release.
    std::vector<std::string> releasedInOrder;  // held at first
};

class StartupIntakeTest : public AppFixture, public ::testing::WithParamInterface<LoadingOrder> {
protected:
    // A year in small: "KEPT-1" was accepted and the queue emptied since
    // ("Delete invoices"), so only the kept numbers know it; "QUEUED-1" waits
    // in the queue. Written by the app's own code.
    void SetUp() override {
        // The base comes first, as it provides the app filled below. The two ports are drawn
        // separately and may coincide, so the gRPC one is drawn again until they differ.
        AppFixture::SetUp();
        while (grpcPort == restPort) grpcPort = freePort();
        auto client = std::make_shared<User>("till", kKey.toStdString(), kSecret.toStdString());
        app->store().box("user").put(client->boxKey(), store::Value(client));
        CreateInvoice& queue = app->invoiceQueue();
        auto invoice = std::make_shared<Invoice>();
        invoice->invoiceNumber = "KEPT-1";
        queue.handle(invoice);
        // Run to its end before the queue is emptied, so the number is already kept apart when its
        // invoice leaves the queue.
        run(queue.keepAccepted("KEPT-1"));
        invoice->synced = true;
        app->store().box("invoice").put("KEPT-1", store::Value(invoice));
        // Exactly one invoice is emptied, as only KEPT-1 is queued so far. QUEUED-1 has to be
        // handed in after this, or it would go too.
        ASSERT_EQ(run(queue.emptyQueue()), 1u);
        auto waiting = std::make_shared<Invoice>();
        waiting->invoiceNumber = "QUEUED-1";
        queue.handle(waiting);
        // Waits until the queue is durable, as the app is dropped next and the test body reads
        // these files through a new one.
        run(queue.durable());
        app.reset();
    }
    // The servers were given the app's store and queue, so they go before the app. Then every hold
    // is lifted, because a case that stopped at a failed assertion may leave an open waiting for
    // ever. held is null if the test body never ran.
    void TearDown() override {
        servers.reset();
        if (held) held->releaseAll();
        AppFixture::TearDown();
    }

    std::size_t queuedCount() const { return app->store().box("invoice").length(); }

    // What main does: the boxes open while the loop runs, and the intake
    // starts once they are all in.
    void start() {
        // started is set last, so whoever sees it true also finds servers filled and startServer
        // returned.
        app->openBoxes([this](const QStringList& failures) {
            EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
            ApiServerProvider::Options options;
            options.restPort = restPort;
            options.grpcPort = grpcPort;
            options.console = [](std::string_view) {};
            servers = std::make_unique<ApiServerProvider>(app->store(), app->invoiceQueue(), options);
            servers->startServer(true);
            started = true;
        });
    }

    // A held file is skipped, not checked to be closed; that the intake waits for it shows in
    // started and in the refused ports.
    bool openExceptHeld() const {
        for (const std::string& file : kStartupFiles) {
            const bool stillHeld = std::find(pending.begin(), pending.end(), file) != pending.end();
            // For example "user_auth.hive" has 14 characters, and the first 9 give "user_auth".
            const std::string box = file.substr(0, file.size() - 5);
            if (!stillHeld && !app->store().isOpen(box)) return false;
        }
        return true;
    }

    std::shared_ptr<HeldFileSystem> held;
    // The files still held, the next to be let go in front; openExceptHeld reads it to know which
    // boxes it may not expect.
    std::vector<std::string> pending;
    std::unique_ptr<ApiServerProvider> servers;
    bool started = false;
    quint16 restPort = freePort();
    quint16 grpcPort = freePort();
};

TEST_P(StartupIntakeTest, NoInvoiceIsAnsweredBeforeTheKeptNumbersAreKnown) {
    const LoadingOrder& order = GetParam();
    pending = order.releasedInOrder;
    held = std::make_shared<HeldFileSystem>(std::set<std::string>(pending.begin(), pending.end()));
    // Set before makeContext, so that the new app opens its boxes through the held disk. SetUp
    // wrote its data before any hold existed.
    fileSystem = held;
    makeContext();
    start();
    // One round for each held file: with two, the first round runs with both held and the second
    // with only the last. With none held, the loop is skipped.
    while (!pending.empty()) {
        // Every box not held is in; the held ones are not, nor is the intake up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return openExceptHeld(); }, kWatchdogMs)) << "the boxes hung";
        // One more turn of the loop, so that a start already waiting there runs now and fails the
        // check below rather than slipping past it.
        QCoreApplication::processEvents();
        SCOPED_TRACE("while " + pending.front() + " is held");
        EXPECT_FALSE(started);
        // Copied so that the lambdas handed to offLoop capture plain values and not the fixture.
        const quint16 rest = restPort, grpc = grpcPort;
        EXPECT_TRUE(offLoop([rest] { return connectionRefused(rest); })) << "REST listens";
        EXPECT_TRUE(offLoop([grpc] { return connectionRefused(grpc); })) << "gRPC listens";
        const grpc::Status early = offLoop([grpc] { return grpcCreate(grpc, "KEPT-1"); });
        EXPECT_EQ(early.error_code(), grpc::StatusCode::UNAVAILABLE) << early.error_message();
        // The status code alone does not tell a closed port from an intake that answers but has no
        // queue yet; the message does.
        EXPECT_EQ(early.error_message().find("queue"), std::string::npos) << "answered by the intake";
        held->release(pending.front());
        // Taken off the list after its release, so the next round also waits for this box to be
        // open.
        pending.erase(pending.begin());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, kWatchdogMs)) << "start-up hung";
    ASSERT_TRUE(servers->isRunning());

    // The kept number is answered as a queued one is, and not queued again;
    // new ones are queued once.
    const quint16 rest = restPort, grpc = grpcPort;
    const RawResponse kept = offLoop([rest] { return rawExchange1(rest, restCreate("KEPT-1")); });
    EXPECT_EQ(kept.status, 200) << kept.body.toStdString();
    EXPECT_TRUE(kept.body.contains(R"("invoice_number":"KEPT-1")")) << kept.body.toStdString();
    const grpc::Status keptByGrpc = offLoop([grpc] { return grpcCreate(grpc, "KEPT-1"); });
    EXPECT_TRUE(keptByGrpc.ok()) << keptByGrpc.error_message();
    EXPECT_FALSE(app->store().box("invoice").containsKey("KEPT-1"));
    // Only QUEUED-1: the two requests for KEPT-1 were answered without adding an entry.
    EXPECT_EQ(queuedCount(), 1u);

    // The second round sends the same two numbers again. They must succeed as before but add
    // nothing, so the queue grows from 1 to 3, not to 5.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(offLoop([rest] { return rawExchange1(rest, restCreate("NEW-REST")); }).status, 200);
        EXPECT_TRUE(offLoop([grpc] { return grpcCreate(grpc, "NEW-GRPC"); }).ok());
    }
    EXPECT_TRUE(app->store().box("invoice").containsKey("NEW-REST"));
    EXPECT_TRUE(app->store().box("invoice").containsKey("NEW-GRPC"));
    EXPECT_EQ(queuedCount(), 3u);
    EXPECT_FALSE(app->store().box("invoice").containsKey("KEPT-1"));
}

// The last argument names each case after its LoadingOrder, so the names must be unique and usable
// in a test name: letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Orders, StartupIntakeTest,
    ::testing::Values(LoadingOrder{"KeptNumbersLast", {"accepted_invoices.hive"}},
                      LoadingOrder{"QueueLast", {"invoice.hive"}},
                      LoadingOrder{"KeptNumbersThenQueue", {"accepted_invoices.hive", "invoice.hive"}},
                      LoadingOrder{"QueueThenKeptNumbers", {"invoice.hive", "accepted_invoices.hive"}},
                      LoadingOrder{"UsersLast", {"user.hive", "accepted_invoices.hive"}},
                      LoadingOrder{"NoneHeld", {}}),
    [](const ::testing::TestParamInfo<LoadingOrder>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tuvek::testing
