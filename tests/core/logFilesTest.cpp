// The log page's files: logs.txt and the archive logs.zip.

#include "models/recordCodecs.h"
#include "models/requestLogModal.h"
#include "runtime/storeRuntime.h"
#include "services/logs.h"
#include "store/store.h"
#include "support/qt/appFixture.h"
#include "support/qt/testHome.h"
#include "support/watchdog.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace tuvek::testing {
namespace {

// Fills the store's two boxes directly and reads the archive back with the system's unzip program,
// so the zip format is judged by a separate implementation. The program must be installed, or the
// tests that open the archive fail.
class LogFilesTest : public AppFixture {
protected:
    QString docs() const { return app->options().documentsDir; }
    QString file(const QString& name) const { return QDir(docs()).filePath(name); }
    // A body of nullopt is not the same as an empty one: the empty body becomes a blank line in
    // the log, while the missing one makes the whole archive fail.
    void addRow(std::optional<std::string> title, std::string url, std::string status,
                std::optional<std::string> body, std::string response) {
        auto row = std::make_shared<RequestLogModal>();
        row->method = "POST";
        row->title = std::move(title);
        row->url = std::move(url);
        row->statusCode = std::move(status);
        row->requestBody = std::move(body);
        row->responseBody = std::move(response);
        row->headers = "{}";
        app->store().box("RequestLog").add(store::Value(row));
    }
    // This box is the source of errorLog.txt and also where a failed saveZipFile() leaves its own
    // entry.
    void addError(const std::string& text) { app->store().box("errors").add(store::Value(text)); }

    // `unzip` with these arguments on the archive; its output.
    QByteArray unzip(const QStringList& arguments) {
        QProcess p;
        p.start(QStringLiteral("unzip"), arguments + QStringList{file(QStringLiteral("logs.zip"))});
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A program that
        // cannot be started fails here too.
        EXPECT_TRUE(p.waitForFinished(kHangWatchdogMs));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }
    // Separate from unzip() because the member's name has to follow the archive's. With -p only
    // the member's bytes are printed, so the result can be compared exactly.
    QByteArray member(const QString& name) {
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file(QStringLiteral("logs.zip")), name});
        EXPECT_TRUE(p.waitForFinished(kHangWatchdogMs));
        EXPECT_EQ(p.exitCode(), 0);
        return p.readAllStandardOutput();
    }
    static bool userOnly(const QString& path) {
        // The mask covers the group and other bits. Mode 0600 leaves nothing under it, while 0644
        // leaves 0x0044 and fails.
        return (QFile(path).permissions() & 0x0077) == QFileDevice::Permissions();
    }
};

TEST_F(LogFilesTest, ArchiveHoldsBothLogsNewestFirst) {
    addError("\nfirst error");
    addError("\nsecond error");
    addRow("Transport Get Data\n2024", "https://a.example/1", "200", "", "[]");
    addRow("Transport Post Data\n2024", "https://a.example/2", "500", "{\"a\":1}", "oops");
    ASSERT_TRUE(app->logs().saveZipFile());

    // Two members under bare names, in this order.
    const QString listing = QString::fromUtf8(unzip({QStringLiteral("-Z1")}));
    EXPECT_EQ(listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("errorLog.txt"), QStringLiteral("responseLog.txt")}));
    // Entries are joined by one line feed; the blank line comes from the feed that each entry
    // starts with.
    EXPECT_EQ(member(QStringLiteral("errorLog.txt")).toStdString(), "\nsecond error\n\nfirst error");
    // A row is its title, the address and status parted by a tab, the request body, the response
    // and a line of 38 dashes. A further line feed between rows gives the blank line, and the
    // empty body of the older row leaves one before "[]".
    const std::string dashes(38, '-');
    EXPECT_EQ(member(QStringLiteral("responseLog.txt")).toStdString(),
              "Transport Post Data\n2024\nhttps://a.example/2\t500\n{\"a\":1}\noops\n" + dashes + "\n\n" +
                  "Transport Get Data\n2024\nhttps://a.example/1\t200\n\n[]\n" + dashes + "\n");
    // Only the archive is left, readable by the user alone.
    EXPECT_EQ(QDir(docs()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("logs.zip")}));
    // First the mode of the archive file itself, then the mode recorded inside it for what it
    // holds.
    EXPECT_TRUE(userOnly(file(QStringLiteral("logs.zip"))));
    EXPECT_TRUE(unzip({QStringLiteral("-Z")}).contains("-rw-------"));
}

// An empty log still gets its member: unzip exits with an error for a name it cannot find, and
// member() checks the exit code, so empty output here means present and empty.
TEST_F(LogFilesTest, EmptyLogsGiveTwoEmptyMembers) {
    ASSERT_TRUE(app->logs().saveZipFile());
    EXPECT_EQ(member(QStringLiteral("errorLog.txt")), QByteArray());
    EXPECT_EQ(member(QStringLiteral("responseLog.txt")), QByteArray());
}

TEST_F(LogFilesTest, ARowWithoutABodyFailsTheArchiveAndIsLogged) {
    // A good archive from before stays as it was.
    ASSERT_TRUE(app->logs().saveZipFile());
    const QByteArray before = [&] {
        QFile f(file(QStringLiteral("logs.zip")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The missing body is the only thing that changes between the good archive and the failing
    // one.
    addRow("t", "u", "200", std::nullopt, "r");
    EXPECT_FALSE(app->logs().saveZipFile());
    auto& errors = app->store().box("errors");
    // Exactly one entry: the failure is reported once, and the good run before it logged nothing.
    ASSERT_EQ(errors.length(), 1u);
    EXPECT_NE(errors.values()[0].getIf<std::string>()->find("saveZipFile() :: LOG"), std::string::npos);
    QFile f(file(QStringLiteral("logs.zip")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // A failed run must also clear away its partly written file. The Hidden flag matters, since
    // entryList() otherwise leaves out names that start with a dot.
    for (const QString& name : QDir(docs()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.startsWith(QStringLiteral(".logs.zip"))) << name.toStdString();
}

// The entries come from the caller, not from the store, and are written in the order given, joined
// by one line feed with none added at the end. An empty list still succeeds and gives an empty
// file.
TEST_F(LogFilesTest, ErrorListGoesToLogsTxt) {
    struct Case {
        QStringList entries;
        QByteArray content;
    } cases[] = {{{}, ""},
                 {{QStringLiteral("\nb\n--"), QStringLiteral("\na\n--")}, "\nb\n--\n\na\n--"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(app->logs().saveFile(c.entries));
        QFile f(file(QStringLiteral("logs.txt")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.content);
        EXPECT_TRUE(userOnly(f.fileName()));
    }
}

}  // namespace
}  // namespace tuvek::testing
