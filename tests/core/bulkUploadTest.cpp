// The bulk upload tab without widgets: the history's strict reader and rows,
// the multipart upload on the wire, and the sheet downloads.

#include "models/BulkUploadInvoice/bulkUploadHistory.h"
#include "page_states/bulkUploadState.h"
#include "services/bulkInvoiceUpload.h"
#include "services/downloads.h"
#include "support/qt/appFixture.h"
#include "support/qt/eventually.h"
#include "text/isoTime.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace tuvek::testing {
namespace {

using namespace Qt::StringLiterals;

constexpr const char* kHistory = "/bulk-upload/bulk-import-report/list";
constexpr const char* kImport = "/bulk-upload/bulk-invoice-import";

// One complete history record; tests erase or overwrite a key of it to spoil a single thing. "IN"
// and "OUT" are not addresses, so a test that downloads puts a real one in their place.
Json job(const std::string& id, const std::string& status = "COMPLETED") {
    // updatedAt is half an hour before midnight UTC, so a conversion to a zone an hour or more
    // east of it would move the record to 2 March.
    return Json::parse(R"({"provider":{"_id":"p1"},"importedBy":{"id":"u1","category":"AGENT"},
      "stats":{"totalItems":10,"totalProcessed":9,"success":8,"failed":1},
      "status":")" + status + R"(","_id":")" + id + R"(","tenant":"t","jobType":"INVOICE_IMPORT","prefix":"x",
      "createdAt":"2026-03-01T10:00:00.000Z","updatedAt":"2026-03-01T23:30:00Z","__v":0,
      "inputSheet":"IN","outputSheet":"OUT"})");
}

QByteArray listOf(std::initializer_list<Json> jobs) {
    Json reply = {{"data", Json::array()}};
    for (const Json& j : jobs) reply["data"].push_back(j);
    return QByteArray::fromStdString(reply.dump());
}

// Signs a user in, fixes the clock and points the downloads at a folder under the test's home that
// does not exist yet. A test queues its replies and builds the state with makeState before it
// looks at messages.
class BulkUploadTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        signIn("tok-123");
        // Saved files carry the day of the month and the milliseconds of this moment in their
        // names, hence InputSheet_7_45.xlsx. The last field counts microseconds, so 45'000 is 45
        // ms.
        clock->t = *fromCivil({2026, 3, 7, 12, 0, 0, 45'000}, false);  // day 7, 45 ms
        downloads = home.path() + u"/Downloads"_s;
    }
    std::unique_ptr<InvoiceBulkUploadState> makeState() {
        // templateUrl reads the settings here, so a test that changes them has to do so before
        // this call.
        auto s = std::make_unique<InvoiceBulkUploadState>(
            BulkUploadServices{app->http(), app->env(), app->store(), *clock, downloads, templateUrl(settings)});
        messages = std::make_unique<QSignalSpy>(s.get(), &InvoiceBulkUploadState::message);
        return s;
    }
    // Needs makeState first, as messages is a null pointer until then. An empty text means no
    // message has come since the spy was made or cleared.
    QString lastMessage() const { return messages->isEmpty() ? QString() : messages->last().at(0).toString(); }
    static ::testing::AssertionResult waitFor(const std::function<bool()>& done) { return eventually(done); }
    QString cell(InvoiceBulkUploadState& s, int row, int column) {
        return s.history().data(s.history().index(row, column)).toString();
    }
    QString sheetUrl(const char* path) const { return authority.baseUrl() + QString::fromLatin1(path); }

    QString downloads;
    std::unique_ptr<QSignalSpy> messages;
};

TEST_F(BulkUploadTest, HistoryRowsFollowStatusAndCounters) {
    // The four records differ in status and stats while all hold both sheet values, so the status
    // decides which sheets are offered: COMPLETED both, INITIATED the input sheet, UPLOADED and
    // JOB_STARTED none.
    Json noStats = job("b", "INITIATED");
    noStats.erase("stats");
    Json nullCounts = job("c", "UPLOADED");
    nullCounts["stats"] = {{"success", nullptr}, {"failed", 3}};
    authority.enqueue("GET", kHistory,
                      ScriptedReply::json(200, listOf({job("a"), noStats, nullCounts, job("d", "JOB_STARTED")})));
    auto state = makeState();
    state->firstShown();
    // firstShown has to raise loading before it returns; otherwise this wait would end at once and
    // no row would be there yet.
    ASSERT_TRUE(waitFor([&] { return !state->loading(); }));
    ASSERT_EQ(state->history().rowCount(), 4);
    EXPECT_EQ(authority.requests[0].target, QByteArray("/bulk-upload/bulk-import-report/list?jobType=INVOICE_IMPORT"));
    // This request carries the bare token, without the word Bearer in front.
    EXPECT_EQ(authority.requests[0].header("Authorization"), QByteArray("tok-123"));

    struct Row {
        const char* success;
        const char* progress;
        bool input, output;
    };
    // Progress is totalProcessed / failed. A record without stats has an empty success cell but
    // null on both sides of the slash; in the third record success is null itself and
    // totalProcessed is absent, and both read as null.
    const Row rows[] = {{"8", "9 / 1", true, true},
                        {"", "null / null", true, false},
                        {"null", "null / 3", false, false},
                        {"8", "9 / 1", false, false}};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(cell(*state, r, 0), u"INVOICE_IMPORT"_s);
        EXPECT_EQ(cell(*state, r, 1), QString::fromLatin1(rows[r].success));
        EXPECT_EQ(cell(*state, r, 2), QString::fromLatin1(rows[r].progress));
        // A "Z" time keeps its own day, whatever the local zone.
        EXPECT_EQ(cell(*state, r, 3), u"01-03-2026"_s);
        EXPECT_EQ(state->history().row(r).offersInputSheet(), rows[r].input);
        EXPECT_EQ(state->history().row(r).offersOutputSheet(), rows[r].output);
    }
    EXPECT_EQ(state->history().headerData(2, Qt::Horizontal).toString(), u"In Progress/Failed"_s);
}

TEST_F(BulkUploadTest, AnyUnreadableReplyKeepsTheRowsOnScreen) {
    auto state = makeState();
    authority.enqueue("GET", kHistory, ScriptedReply::json(200, listOf({job("keep")})));
    // Without a row on screen first, keeping the rows could not be told from having none.
    run(state->getBulkUploadInvoicesHistory());
    ASSERT_EQ(state->history().rowCount(), 1);

    auto without = [](const char* key) { Json j = job("x"); j.erase(key); return j; };
    auto with = [](const char* key, Json v) { Json j = job("x"); j[key] = std::move(v); return j; };
    Json failedReal = job("x");
    // 2.0 equals 2 as a number, but JSON keeps it as a real and the reader wants an integer.
    failedReal["stats"]["failed"] = 2.0;
    // One bad record refuses the whole list: in the first case the sound record y is not shown
    // either. An empty list keeps the old rows as well, and the 500 reply carries a readable body,
    // so there the status alone must stop it.
    const std::pair<const char*, ScriptedReply> cases[] = {
        {"no updatedAt", ScriptedReply::json(200, listOf({job("y"), without("updatedAt")}))},
        {"no createdAt", ScriptedReply::json(200, listOf({without("createdAt")}))},
        {"status 3", ScriptedReply::json(200, listOf({with("status", 3)}))},
        {"stats a list", ScriptedReply::json(200, listOf({with("stats", Json::array())}))},
        {"failed 2.0", ScriptedReply::json(200, listOf({failedReal}))},
        {"bad time", ScriptedReply::json(200, listOf({with("updatedAt", "yesterday")}))},
        {"provider text", ScriptedReply::json(200, listOf({with("provider", "p")}))},
        {"empty list", ScriptedReply::json(200, listOf({}))},
        {"status 500", ScriptedReply::json(500, listOf({job("y")}))},
        {"not JSON", ScriptedReply::json(200, "<html>")},
        {"data not a list", ScriptedReply::json(200, R"({"data":{}})")},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        authority.enqueue("GET", kHistory, reply);
        run(state->getBulkUploadInvoicesHistory());
        EXPECT_FALSE(state->loading());
        ASSERT_EQ(state->history().rowCount(), 1);
        // The id settles it, because a reply whose single record y was accepted would also leave
        // one row.
        EXPECT_EQ(state->history().row(0).id, std::optional<std::string>("keep"));
    }
}

TEST_F(BulkUploadTest, ReaderKeepsNestedRecordsAndWritesTheSameKeys) {
    const BulkUploadHistory h = BulkUploadHistory::fromJson(job("a"));
    ASSERT_TRUE(h.provider && h.importedBy && h.stats);
    EXPECT_EQ(h.importedBy->category, std::optional<std::string>("AGENT"));
    EXPECT_TRUE(h.updatedAt.isUtc);
    const Json back = h.toJson();
    std::vector<std::string> keys;
    for (auto it = back.begin(); it != back.end(); ++it) keys.push_back(it.key());
    // The vectors compare position by position, so toJson has to write its keys in this order as
    // well as write them all.
    EXPECT_EQ(keys, (std::vector<std::string>{"provider", "importedBy", "stats", "status", "_id", "tenant", "jobType",
                                              "prefix", "createdAt", "updatedAt", "__v", "inputSheet", "outputSheet"}));
    // Compared with the written form and not with job's text, so the times may be spelled
    // differently from how they came, as long as a second round changes nothing.
    EXPECT_EQ(BulkUploadHistory::fromJson(back).toJson(), back);
}

TEST_F(BulkUploadTest, UploadSendsTheFormAndReloadsWhenItEnds) {
    const QString path = home.path() + u"/sales \"march\".xlsx"_s;
    // The length is passed because the data has a zero byte, where a plain C string would end. The
    // \r\n-- looks like the start of a boundary line and must still arrive as it is.
    QByteArray bytes("PK\x03\x04\x00\r\n--binary", 16);
    {
        // The inner block closes the file, which writes its buffer out before the upload reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    authority.enqueue("GET", kHistory, ScriptedReply::json(200, listOf({job("a")})));
    authority.enqueue("POST", kImport, ScriptedReply::json(200, R"({"status":1})", 200));
    auto state = makeState();
    QSignalSpy cleared(state.get(), &InvoiceBulkUploadState::fileCleared);
    state->chooseExcelFile(path);
    state->uploadFile();
    // The choice is emptied before uploadFile returns, not when the reply comes. Emptied means an
    // empty text here, not an absent value.
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(state->chosenFile(), std::optional<QString>(QString()));
    ASSERT_TRUE(waitFor([&] { return lastMessage() == u"File Uploaded Successfully"_s; }));
    // One reload right away, one after the upload ended.
    ASSERT_TRUE(waitFor([&] { return authority.requestsTo(kHistory).size() == 2 && !state->loading(); }));

    const RecordedRequest post = authority.requestsTo(kImport).at(0);
    EXPECT_EQ(post.method, QByteArray("POST"));
    EXPECT_EQ(post.header("Authorization"), QByteArray("tok-123"));
    const QByteArray type = post.header("Content-Type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=")) << type.toStdString();
    EXPECT_FALSE(type.contains("json"));
    const QByteArray boundary = type.mid(int(strlen("multipart/form-data; boundary=")));
    for (char c : boundary) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << boundary.toStdString();
    // The sender picks the boundary, so the expected body is built around the one it announced.
    // The quotes in the file name become %22, provider is the signed-in user's id, and the closing
    // boundary has two more dashes.
    const QByteArray expected = "--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"provider\"\r\n\r\nuser-1\r\n--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"dataFile\"; filename=\"sales %22march%22.xlsx\"\r\n"
                                "Content-Type: application/octet-stream\r\n\r\n" +
                                bytes + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(post.body, expected);

    // The next "Upload" needs a new choice.
    state->uploadFile();
    EXPECT_EQ(lastMessage(), u"Please choose excel file"_s);
    EXPECT_EQ(authority.requestsTo(kImport).size(), 1);
}

TEST_F(BulkUploadTest, UploadOutcomes) {
    const QString path = home.path() + u"/s.xlsx"_s;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    authority.enqueue("GET", kHistory, ScriptedReply::json(200, listOf({})));
    auto state = makeState();

    state->uploadFile();  // nothing chosen yet
    EXPECT_EQ(lastMessage(), u"Please choose excel file"_s);

    authority.enqueue("POST", kImport, ScriptedReply::json(500, "{}"));
    state->chooseExcelFile(path);
    state->uploadFile();
    ASSERT_TRUE(waitFor([&] { return lastMessage() == u"Failed..."_s; }));

    // An unreadable file sends nothing and shows nothing.
    const int before = int(messages->count());
    state->chooseExcelFile(home.path() + u"/missing.xlsx"_s);
    state->uploadFile();
    // No message will come to wait for, so the end of uploading is the sign that the attempt is
    // over.
    ASSERT_TRUE(waitFor([&] { return !state->uploading(); }));
    EXPECT_EQ(messages->count(), before);
    EXPECT_EQ(authority.requestsTo(kImport).size(), 1);
    EXPECT_TRUE(state->history().rows().empty());
}

TEST_F(BulkUploadTest, DownloadedSheetsLandInDownloads) {
    authority.enqueue("GET", "/sheets/in.xlsx", {200, "OK", {}, QByteArray("SHEET\0BYTES", 11)});
    authority.enqueue("GET", "/sheets/gone.xlsx", ScriptedReply::json(404, R"({"error":"NoSuchKey"})"));
    auto state = makeState();
    ASSERT_FALSE(QDir(downloads).exists());

    state->downloadSheet(sheetUrl("/sheets/in.xlsx").toStdString(), u"InputSheet"_s);
    ASSERT_TRUE(waitFor([&] { return !lastMessage().isEmpty(); }));
    const QString saved = QDir(downloads).filePath(u"InputSheet_7_45.xlsx"_s);
    EXPECT_EQ(lastMessage(), u"Sheet saved to "_s + saved);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("SHEET\0BYTES", 11));
    // The signed-in user's token stays out of the request for a sheet.
    EXPECT_TRUE(authority.requests.last().header("Authorization").isEmpty());

    // Same day and millisecond: replaced.
    authority.enqueue("GET", "/sheets/in.xlsx", {200, "OK", {}, QByteArray("NEW")});
    // Without this the wait below would end on the message of the first download.
    messages->clear();
    state->downloadSheet(sheetUrl("/sheets/in.xlsx").toStdString(), u"InputSheet"_s);
    ASSERT_TRUE(waitFor([&] { return !lastMessage().isEmpty(); }));
    // Opening anew is needed to read from the start and to see the file that took the old one's
    // place.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("NEW"));

    // An error answer writes nothing.
    messages->clear();
    // One millisecond on, so a file saved by mistake would get a new name and show up as a second
    // entry in the folder.
    clock->t.micros += 1000;
    state->downloadSheet(sheetUrl("/sheets/gone.xlsx").toStdString(), u"OutputSheet"_s);
    ASSERT_TRUE(waitFor([&] { return !lastMessage().isEmpty(); }));
    EXPECT_EQ(lastMessage(), u"Failed..."_s);
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files), QStringList{u"InputSheet_7_45.xlsx"_s});

    // Only web addresses are fetched; an absent address does nothing.
    messages->clear();
    const auto requests = authority.requests.size();
    state->downloadSheet(std::string("file:///etc/passwd"), u"InputSheet"_s);
    ASSERT_TRUE(waitFor([&] { return !lastMessage().isEmpty(); }));
    EXPECT_EQ(lastMessage(), u"Failed..."_s);
    state->downloadSheet(std::nullopt, u"InputSheet"_s);
    // An absent address gives no sign to wait for, so the event loop gets a moment in which a
    // wrong message or request could appear. The one message counted is the refusal of the file
    // address.
    QTest::qWait(20);
    EXPECT_EQ(messages->count(), 1);
    EXPECT_EQ(authority.requests.size(), requests);
}

TEST_F(BulkUploadTest, CellsOfferOnlyTheirSheets) {
    Json initiated = job("i", "INITIATED");
    initiated["inputSheet"] = sheetUrl("/in").toStdString();
    authority.enqueue("GET", kHistory, ScriptedReply::json(200, listOf({initiated})));
    authority.enqueue("GET", "/in", {200, "OK", {}, "I"});
    auto state = makeState();
    run(state->getBulkUploadInvoicesHistory());
    // Three refusals: a sheet the INITIATED status does not offer, a column without a sheet, and a
    // row past the end of the one-row list.
    EXPECT_FALSE(state->downloadAt(0, InvoiceBulkUploadState::outputSheetColumn));
    EXPECT_FALSE(state->downloadAt(0, InvoiceBulkUploadState::dateColumn));
    EXPECT_FALSE(state->downloadAt(1, InvoiceBulkUploadState::inputSheetColumn));
    EXPECT_TRUE(state->downloadAt(0, InvoiceBulkUploadState::inputSheetColumn));
    // true means the download has been started; its result comes later as a message.
    ASSERT_TRUE(waitFor([&] { return !lastMessage().isEmpty(); }));
    EXPECT_TRUE(lastMessage().endsWith(u"/InputSheet_7_45.xlsx"_s)) << lastMessage().toStdString();
}

TEST_F(BulkUploadTest, TemplateAddressIsTheStorageSetting) {
    // Set before makeState, which works out the template address and hands it to the state.
    settings.templateStorageUrl = authority.baseUrl().toStdString();
    authority.enqueue("GET", "/files/bulkinvoiceupload/input/tvCW93", {200, "OK", {}, "TEMPLATE"});
    auto state = makeState();
    state->downloadTemplate();
    ASSERT_TRUE(waitFor([&] { return !lastMessage().isEmpty(); }));
    EXPECT_EQ(lastMessage(), u"Sheet saved to "_s + QDir(downloads).filePath(u"Template_7_45.xlsx"_s));
}

TEST_F(BulkUploadTest, DownloadsFolderIsMadeElseTheHomeFolder) {
    const QString nested = home.path() + u"/a/b/Downloads"_s;
    // Missing parents are made too: none of a, b and Downloads exists before the call.
    EXPECT_EQ(downloadsFolder(nested), nested);
    EXPECT_TRUE(QDir(nested).exists());
    EXPECT_EQ(downloadsFolder(QString()), QDir::homePath());
    // A file where the folder should be: it cannot be made.
    QFile blocker(home.path() + u"/blocked"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(downloadsFolder(home.path() + u"/blocked/Downloads"_s), QDir::homePath());
    // Names never carry a separator out of the folder.
    EXPECT_TRUE(saveDownload(nested, u"..\\x.xlsx"_s, "x").isEmpty());
    EXPECT_TRUE(saveDownload(nested, u"../x.xlsx"_s, "x").isEmpty());
    EXPECT_EQ(saveDownload(nested, u"x.xlsx"_s, "x"), QString(nested + u"/x.xlsx"_s));
}

}  // namespace
}  // namespace tuvek::testing
