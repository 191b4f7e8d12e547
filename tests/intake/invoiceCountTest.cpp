// The invoice count is written with every invoice but never synced: after a
// power cut its box may have lost its last writes while the queue, synced
// before each answer, holds every invoice answered. The intake restores the
// count from the queue when it starts, before any new invoice arrives.

#include "intakeFixture.h"

#include "api_server/intakeQueue.h"
#include "api_server/restApiService.h"
#include "integration/engine/invoiceSink.h"
#include "support/qt/testHome.h"

#include <QFile>

#include <filesystem>
#include <functional>

namespace tuvek::testing {
namespace {

const QByteArray kKey = "K3yK3yK3";
const QByteArray kSecret = "S3cretS3cretS3cr";

QByteArray post(const QByteArray& number) {
    const QByteArray body = R"({"invoice_number":")" + number +
                            R"(","billed_to":{},"items":[],"total":{"amount_tax_excluded":0,"amount_tax_included":0,)"
                            R"("tax_amount":0,"discount":0,"round_off":0,"taxes":[]},"created_at":"2024-01-31T10:00:00"})";
    return "POST /api/v1/create/invoice HTTP/1.1\r\nHost: localhost\r\nuser-key: " + kKey + "\r\nuser-secret: " +
           kSecret + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

class InvoiceCountTest : public IntakeTest {
protected:
    void start() {
        addUser("till", kKey.toStdString(), kSecret.toStdString());
        service = std::make_unique<RestApiService>(*store, *queue, 0, console());
        ASSERT_TRUE(service->startServer());
    }
    int send(const QByteArray& number) {
        const quint16 port = service->serverPort();
        const QByteArray bytes = post(number);
        return offLoop([port, bytes] { return rawExchange1(port, bytes); }).status;
    }
    std::string countFile() const { return dir.path().toStdString() + "/invoiceno.hive"; }
    QByteArray readCountFile() const {
        QFile f(QString::fromStdString(countFile()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeCountFile(const QByteArray& bytes) const {
        QFile f(QString::fromStdString(countFile()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    std::unique_ptr<RestApiService> service;
};

// Three invoices answered, then the count's box as a power cut may leave it;
// the count after the restart is never below one more than those answered.
TEST_F(InvoiceCountTest, TheCountComesBackFromTheQueueAfterACrash) {
    struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray& afterFirst, const QByteArray& whole)> countBox;
        std::int64_t expected;  // the count once the intake has started again
    };
    const std::vector<Case> cases = {
        {"untouched", [](const QByteArray&, const QByteArray& whole) { return whole; }, 4},
        {"its last writes lost", [](const QByteArray& afterFirst, const QByteArray&) { return afterFirst; }, 4},
        {"torn in its last frame", [](const QByteArray&, const QByteArray& whole) { return whole.left(whole.size() - 3); }, 4},
        {"empty", [](const QByteArray&, const QByteArray&) { return QByteArray(); }, 4},
        {"missing", nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->box("invoice").clear();
        store->box("invoiceNo").clear();
        start();
        ASSERT_EQ(send("A-1"), 200);
        const QByteArray afterFirst = readCountFile();
        ASSERT_EQ(send("A-2"), 200);
        ASSERT_EQ(send("A-3"), 200);
        const QByteArray whole = readCountFile();
        service.reset();
        store.reset();
        if (c.countBox) {
            writeCountFile(c.countBox(afterFirst, whole));
        } else {
            std::filesystem::remove(countFile());
        }
        reopenStore();
        EXPECT_EQ(queuedCount(), 3u);
        start();
        EXPECT_EQ(counter(), c.expected);  // before any new invoice
        ASSERT_EQ(send("A-4"), 200);
        EXPECT_EQ(counter(), c.expected + 1);
        service.reset();
    }
}

// A count above the queue (invoices emptied from it after posting) is kept.
TEST_F(InvoiceCountTest, ACountAboveTheQueueIsKept) {
    store->box("invoiceNo").put("count", store::Value(std::int64_t{40}));
    start();
    ASSERT_EQ(send("B-1"), 200);
    service.reset();
    reopenStore();
    start();
    EXPECT_EQ(counter(), 41);
    ASSERT_EQ(send("B-2"), 200);
    EXPECT_EQ(counter(), 42);
}

// The REST and gRPC intake (an IntakeQueue each) and the connectors' sink all
// queue through the app's one queue: the invoices of one turn, whichever way
// each came, raise one count, written once when the turn ends.
TEST_F(InvoiceCountTest, EveryWayInRaisesTheOneCount) {
    const auto invoice = [](const char* number) {
        auto one = std::make_shared<Invoice>();
        one->invoiceNumber = number;
        one->createdAt = store::DateTime{1'706'695'200'000'000, false};
        return one;
    };
    IntakeQueue rest(*store, *queue);
    IntakeQueue grpc(*store, *queue);
    FunctionInvoiceSink connectors([this](std::shared_ptr<Invoice> one) { queue->handle(std::move(one)); },
                                   [this] { return queue->durable(); });
    auto restQueued = rest.queueDurably(rest.prepare(invoice("R-1")));
    auto grpcQueued = grpc.queueDurably(grpc.prepare(invoice("G-1")));
    connectors.handle(invoice("C-1"));
    connectors.handle(invoice("C-2"));
    EXPECT_EQ(queuedCount(), 4u);
    EXPECT_EQ(counter(), std::nullopt) << "written when the turn ends";

    EXPECT_EQ(run(std::move(restQueued))->invoiceNumber, "R-1");
    EXPECT_EQ(run(std::move(grpcQueued))->invoiceNumber, "G-1");
    run(connectors.durable());
    EXPECT_EQ(counter(), 5);
    EXPECT_EQ(readCountFile().size(), 24) << "one count frame for the four";
}

}  // namespace
}  // namespace tuvek::testing
