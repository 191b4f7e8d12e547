// The invoice count is written with every invoice but never synced: after a
// power cut its box may have lost its last writes while the queue, synced
// before each answer, holds every invoice answered. The intake restores the
// count from the queue when it starts, before any new invoice arrives.

#include "intakeFixture.h"

#include "api_server/restApiService.h"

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
        service = std::make_unique<RestApiService>(*store, 0, console());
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

}  // namespace
}  // namespace tuvek::testing
