/*
 * Checks what the error log and the request log write, using a store in a test home and a fixed
 * clock, so whole entries can be compared as text. An error entry goes to two places, the "errors"
 * box and a response file under the documents folder, and the two copies differ in their dash
 * lines. The box has to be open when an entry is logged, otherwise neither place receives it.
 * Request rows go to a box of their own. Both logs blank the values of credentials before storing
 * a text but keep the names around them.
 */
#include "models/recordCodecs.h"
#include "models/requestLogModal.h"
#include "runtime/storeRuntime.h"
#include "services/logs.h"
#include "services/requestLog.h"
#include "store/store.h"
#include "support/qt/appFixture.h"
#include "support/qt/testHome.h"
#include "text/redaction.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tuvek::testing {
namespace {

class LogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<store::Store>(home.dataDir().toStdString(), qtExecutor());
        store->openBox("errors");
        docs = home.path() + QStringLiteral("/Documents");
        logs = std::make_unique<Logs>(*store, clock, docs);
    }
    // The key must exist, as the result is dereferenced unchecked; the tests count on added
    // entries being numbered from 0.
    std::string entry(std::uint32_t key) { return *store->box("errors").get(key)->getIf<std::string>(); }
    QByteArray responseFile() {
        QFile f(logs->responseFilePath());
        // A file that is missing or cannot be opened reads as empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TestHome home;
    FixedClock clock;
    QString docs;
    std::unique_ptr<store::Store> store;
    std::unique_ptr<Logs> logs;
};

TEST_F(LogsTest, EntriesInBoxAndResponseFile) {
    EXPECT_FALSE(logs->errorLogged());
    logs->createLog(QStringLiteral("Sync failed"), QStringLiteral("timeout"));
    EXPECT_TRUE(logs->errorLogged());
    // Without a stored version the head carries this fixed text. The version is looked up for each
    // entry: storing one further down changes the next head, although the Logs object stays the
    // same.
    const std::string head = "\nApp version: : No Version Found :: 2024-01-31 10:00:00.123456\n";
    EXPECT_EQ(entry(0), head + "Sync failed\nStackTrace : timeout\n--------------------");
    // The entry that creates the file has no dash line.
    EXPECT_EQ(responseFile().toStdString(), head + "Sync failed\nStackTrace : timeout");
    // The mask covers the read, write and execute bits of group and others, so only the owner may
    // have access.
    EXPECT_EQ(QFile(logs->responseFilePath()).permissions() & 0x0077, QFileDevice::Permissions());

    store->openBox("appInfo").put("appVersion", store::Value("1.2.3+45"));
    logs->createLog(QString(), QStringLiteral("second"));  // an empty title keeps its line
    const std::string head2 = "\nApp version: : 1.2.3+45 :: 2024-01-31 10:00:00.123456\n";
    EXPECT_EQ(entry(1), head2 + "\nStackTrace : second\n--------------------");
    // The second entry follows the first directly, with no dashes between them, and the file's
    // line of 33 dashes closes it.
    EXPECT_EQ(responseFile().toStdString(),
              head + "Sync failed\nStackTrace : timeout" + head2 + "\nStackTrace : second\n" + std::string(33, '-'));
}

TEST_F(LogsTest, ResponseFileRestartsOnlyPastTheLimit) {
    // A file of exactly the limit is still appended to; one byte more makes it start again.
    for (qint64 size : {Logs::kResponseFileLimit, Logs::kResponseFileLimit + 1}) {
        SCOPED_TRACE(size);
        QDir().mkpath(docs);
        QFile f(logs->responseFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(f.resize(size));  // sparse: no 100 MiB written
        f.close();
        logs->createLog(QStringLiteral("t"), QStringLiteral("d"));
        QFile r(logs->responseFilePath());
        if (size == Logs::kResponseFileLimit) {
            EXPECT_GT(r.size(), size);
        } else {
            ASSERT_TRUE(r.open(QIODevice::ReadOnly));
            EXPECT_TRUE(r.readAll().startsWith("Cleared on: 2024-01-31 10:00:00.123456\n\nApp version: : "));
            // The small size shows that the old content is gone, not just pushed behind the new
            // first line.
            EXPECT_LT(r.size(), 1000);
        }
    }
}

TEST_F(LogsTest, EntryBeforeErrorsBoxIsLostAndCredentialsNeverLogged) {
    store->closeBox("errors");
    logs->createLog(QStringLiteral("early"), QStringLiteral("lost"));
    EXPECT_FALSE(QFile::exists(logs->responseFilePath()));
    store->openBox("errors");
    // Three forms are tried at once: a query parameter in the title, and a JSON value and a bearer
    // token in the details.
    logs->createLog(QStringLiteral("GET https://h/x?access_token=abc123&page=2"),
                    QStringLiteral(R"({"client_secret":"s3cr3t","name":"n"} Bearer eyJhbGci.x.y)"));
    // Key 0 belongs to this entry, so the early one was neither stored nor kept back for the
    // reopened box.
    const std::string e = entry(0);
    for (const char* secret : {"abc123", "s3cr3t", "eyJhbGci"}) EXPECT_EQ(e.find(secret), std::string::npos) << e;
    EXPECT_NE(e.find("access_token=&page=2"), std::string::npos);
    EXPECT_EQ(responseFile().indexOf("s3cr3t"), -1);
}

TEST_F(LogsTest, RequestLogRowsHoldNoCredentials) {
    // The row type's adapter is registered before the log stores a record of that type.
    store->registry().add<RequestLogModalAdapter>();
    RequestLog log(*store, clock);
    // The body is brace text without quotes, not valid JSON, and its token must still be blanked,
    // as must those in the URL and the headers.
    log.add({QStringLiteral("Transport Get Data"), QStringLiteral("GET"), QStringLiteral("200"),
             QStringLiteral("https://pos.example/v1/orders?api_key=K1&page=2"), QString(),
             QStringLiteral("{access_token: T1, data: []}"),
             headerText({{"Authorization", "Bearer T2"}, {"Content-Type", "application/json"}})});
    auto row = store->box("RequestLog").getRecord<RequestLogModal>(0);
    ASSERT_TRUE(row);
    // The log adds the clock's time to the title as a second line.
    EXPECT_EQ(*row->title, "Transport Get Data\n2024-01-31 10:00:00.123456");
    EXPECT_EQ(*row->url, "https://pos.example/v1/orders?api_key=&page=2");
    EXPECT_EQ(*row->responseBody, "{access_token: , data: []}");
    EXPECT_EQ(*row->headers, "{Authorization: , Content-Type: application/json}");
    EXPECT_EQ(*row->statusCode, "200");
}

}  // namespace
}  // namespace tuvek::testing
