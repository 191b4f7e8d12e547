#include "models/createInvoice.h"
#include "models/invoice.h"
#include "models/requestLogModal.h"
#include "models/thirdPartyConfig.h"
#include "models/userAuth.h"
#include "services/authorityClient.h"
#include "services/invoiceList.h"
#include "services/logs.h"
#include "states/connectivityStateProvider.h"
#include "states/invoiceStateProvider.h"
#include "store/store.h"
#include "support/connectors/manualTime.h"
#include "support/qt/appFixture.h"
#include "support/qt/eventually.h"
#include "support/store/memoryFileSystem.h"

#include <QDate>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <utility>
#include <set>

namespace tuvek::testing {
namespace {

std::shared_ptr<Invoice> invoice(const std::string& number) {
    auto inv = std::make_shared<Invoice>();
    inv->invoiceNumber = number;
    inv->createdAt = {1'700'000'000'000'000, true};
    inv->total.amountTaxIncluded = 112.5;
    return inv;
}

std::string numberOf(const RecordedRequest& r) {
    const auto j = Json::parse(r.body.toStdString());
    return j.at("invoice_number").get<std::string>();
}

class PostingTest : public AppFixture {
protected:
    static constexpr const char* kPath = "/invoice/invoice/create";

    void SetUp() override {
        AppFixture::SetUp();
        signIn("tok-9", "obj-7");
        // Accept everything unless a test scripts otherwise per invoice number.
        authority.handle("POST", kPath, [this](const RecordedRequest& r) {
            const std::string n = numberOf(r);
            ++posts[n];
            if (auto it = replies.find(n); it != replies.end()) return it->second;
            ScriptedReply reply = ScriptedReply::json(200, R"({"status":1})", delayMs);
            reply.held = std::exchange(holdNext, false);
            return reply;
        });
    }

    void add(const std::string& number) { box().put(number, store::Value(invoice(number))); }
    store::Box& box() { return app->store().box("invoice"); }
    std::shared_ptr<Invoice> stored(const std::string& number) { return box().getRecord<Invoice>(number); }
    int totalPosts() const {
        int n = 0;
        for (const auto& [k, v] : posts) n += v;
        return n;
    }
    // Counts the rounds of passes that have ended from now on.
    void countRounds() {
        QObject::connect(&app->invoices(), &InvoiceStateProvider::passFinished, [this] { ++rounds; });
    }
    // Waits until `n` rounds have ended in all and `also` holds.
    ::testing::AssertionResult waitForRounds(int n, const std::function<bool()>& also = [] { return true; }) {
        return eventually([&] { return rounds >= n && also(); });
    }

    int rounds = 0;

    std::map<std::string, int> posts;
    std::map<std::string, ScriptedReply> replies;
    int delayMs = 0;
    bool holdNext = false;  // the next acceptance waits for authority.releaseHeld()
};

TEST_F(PostingTest, TwentyFivePendingArePostedAsTenTenAndFive) {
    countRounds();
    for (int i = 0; i < 25; ++i) add("INV-" + std::to_string(100 + i));
    ASSERT_TRUE(waitForRounds(1));
    EXPECT_EQ(totalPosts(), 25);
    // One probe per pass: 10, 10, 5, and a fourth that finds nothing.
    EXPECT_EQ(probe->calls, 4);
    EXPECT_EQ(authority.peakInFlight, 1);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(numberOf(authority.requests[i]), "INV-" + std::to_string(100 + i));

    makeApp();  // reopen the store from its files
    for (int i = 0; i < 25; ++i) {
        const auto inv = stored("INV-" + std::to_string(100 + i));
        ASSERT_TRUE(inv);
        EXPECT_TRUE(inv->synced);
        // The store keeps whole milliseconds.
        EXPECT_EQ(inv->syncedAt, std::optional<store::DateTime>({clock->t.micros / 1000 * 1000, false}));
    }
}

// Each number accepted is kept by the queue, durably before the invoice is
// marked; an invoice whose number is kept and that is still pending (its
// mark lost with a power cut) is marked without a second post.
TEST_F(PostingTest, AcceptedNumbersAreKeptAndNeverPostedTwice) {
    run(app->invoiceQueue().keepAccepted("K-1"));
    countRounds();
    add("K-1");
    add("K-2");
    ASSERT_TRUE(waitForRounds(1));
    EXPECT_EQ(posts.count("K-1"), 0u);
    EXPECT_EQ(posts["K-2"], 1);
    EXPECT_TRUE(stored("K-1")->synced);
    EXPECT_TRUE(stored("K-2")->synced);
    EXPECT_TRUE(app->invoiceQueue().isAccepted("K-2"));
}

// The queue is emptied while a post is in flight: its acceptance, answered
// after the emptying, keeps the number all the same (and leaves the queue
// empty), so the sale handed in
// again (as a source's look-back reads it) is dropped and never posted again,
// also after a restart; a sale after the emptying is posted as usual.
TEST_F(PostingTest, AnAcceptanceAnsweredAfterTheQueueWasEmptiedIsKept) {
    holdNext = true;
    countRounds();
    add("F-1");
    ASSERT_TRUE(eventually([&] { return posts["F-1"] == 1; }));
    EXPECT_EQ(run(app->invoiceQueue().emptyQueue()), 1u);
    EXPECT_FALSE(app->invoiceQueue().isAccepted("F-1")) << "the reply is still to come";
    authority.releaseHeld();
    ASSERT_TRUE(waitForRounds(1));
    EXPECT_TRUE(app->invoiceQueue().isAccepted("F-1"));
    EXPECT_TRUE(box().isEmpty()) << "written back into the emptied queue";

    makeApp();
    box().clear();  // however the queue lost it
    countRounds();
    app->invoiceQueue().handle(invoice("F-1"));
    app->invoiceQueue().handle(invoice("F-2"));
    app->invoices().callSync();
    ASSERT_TRUE(waitForRounds(1, [&] { return stored("F-2")->synced; }));
    EXPECT_EQ(posts["F-1"], 1);
    EXPECT_EQ(posts["F-2"], 1);
    EXPECT_FALSE(box().containsKey("F-1"));
}

TEST_F(PostingTest, AcceptanceTable) {
    struct Case {
        const char* number;
        ScriptedReply reply;
        bool accepted;
    };
    ScriptedReply created = ScriptedReply::json(201, R"({"status":1})");
    ScriptedReply html = ScriptedReply::json(200, "<html>busy</html>");
    html.headers = {{"Content-Type", "text/html"}};
    const Case cases[] = {
        {"A-number", ScriptedReply::json(200, R"({"status":1})"), true},
        {"B-text", ScriptedReply::json(200, R"({"status":"1"})"), true},
        {"C-zero", ScriptedReply::json(200, R"({"status":"0"})"), false},
        {"D-201", created, false},
        {"E-real", ScriptedReply::json(200, R"({"status":1.0})"), false},
        {"F-html", html, false},
        {"G-slow", ScriptedReply::json(200, R"({"status":1})", 300), true},
        // Nesting past the limit is refused while parsing, not walked.
        {"H-deep", ScriptedReply::json(200, R"({"status":1,"x":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"),
         false},
    };
    for (const auto& c : cases) replies[c.number] = c.reply;
    countRounds();
    for (const auto& c : cases) add(c.number);
    ASSERT_TRUE(waitForRounds(1));
    EXPECT_EQ(totalPosts(), 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(stored(c.number)->synced, c.accepted);
        EXPECT_EQ(stored(c.number)->syncedAt.has_value(), c.accepted);
        EXPECT_EQ(posts[c.number], 1);  // rejected ones wait for the next probe
    }
    // One request-log row per JSON reply; the HTML and the too deep reply get none.
    EXPECT_EQ(app->store().box("RequestLog").length(), 6u);
    const auto row = app->store().box("RequestLog").getRecord<RequestLogModal>(0);
    EXPECT_EQ(*row->title, "SyncInvoiceData()\n2024-01-31 10:00:00.123456");
    EXPECT_EQ(*row->headers, "{Authorization: , Content-Type: application/json}");
    EXPECT_EQ(*row->method, "POST");
    EXPECT_EQ(*row->url, authority.baseUrl().toStdString() + kPath);
    EXPECT_EQ(*row->requestBody, authority.requests[0].body.toStdString());
    EXPECT_EQ(authority.requests[0].header("Authorization"), "Bearer tok-9");
    const auto body = Json::parse(authority.requests[0].body.toStdString());
    EXPECT_EQ(body.at("source_id"), "obj-7");
    EXPECT_EQ(body.at("billed_by").at("_id"), "user-1");
}

TEST_F(PostingTest, RejectedInvoicesRetryCalmlyAndDoNotBlockOthers) {
    for (int i = 0; i < 10; ++i) replies["BAD-" + std::to_string(i)] = ScriptedReply::json(200, R"({"status":"0"})");
    for (int i = 0; i < 10; ++i) add("BAD-" + std::to_string(i));
    add("GOOD-1");  // sorts after the ten that keep failing
    countRounds();
    app->invoices().requestPass();
    ASSERT_TRUE(waitForRounds(1, [&] { return stored("GOOD-1")->synced; }));
    EXPECT_EQ(totalPosts(), 11);  // each tried once in this round, no hot loop
    for (int i = 0; i < 10; ++i) EXPECT_EQ(posts["BAD-" + std::to_string(i)], 1);

    // The next probe starts a new round: each rejected invoice is tried once more.
    const int before = rounds;
    run(app->connectivity().hasNetwork());
    ASSERT_TRUE(waitForRounds(before + 1, [&] { return totalPosts() == 21; }));
    EXPECT_EQ(totalPosts(), 21);
    EXPECT_EQ(posts["GOOD-1"], 1);
}

TEST_F(PostingTest, NeverTwoPostsOfOneInvoice) {
    delayMs = 100;
    holdNext = true;
    countRounds();
    for (int i = 0; i < 5; ++i) add("N-" + std::to_string(i));
    ASSERT_TRUE(eventually([&] { return totalPosts() == 1; }));
    // During the pass: a manual post of the invoice in flight, of a pending one
    // and of a synced one, a new invoice, and a probe.
    auto inFlight = stored("N-0");
    EXPECT_TRUE(inFlight->syncing);
    app->invoices().syncInvoice(inFlight, true);
    app->invoices().syncInvoice(stored("N-3"), true);
    add("N-9");
    app->connectivity().hasNetwork();
    authority.releaseHeld();
    ASSERT_TRUE(eventually([&] {
        for (int i : {0, 1, 2, 3, 4, 9})
            if (!stored("N-" + std::to_string(i))->synced) return false;
        return !app->invoices().syncing() && rounds >= 1;
    }));
    for (const auto& [number, count] : posts) EXPECT_EQ(count, 1) << number;
    EXPECT_EQ(totalPosts(), 6);
    EXPECT_EQ(authority.peakInFlight, 1);
    app->invoices().syncInvoice(stored("N-1"), true);  // synced: nothing happens, at once
    EXPECT_EQ(totalPosts(), 6);
}

TEST_F(PostingTest, OfflineProbesPostNothingAndLogEachTime) {
    probe->answer = FakeProbe::Answer::noNetwork;
    countRounds();
    add("OFF-1");
    for (int i = 0; i < 3; ++i) run(app->connectivity().hasNetwork());
    ASSERT_TRUE(waitForRounds(1));
    EXPECT_FALSE(app->connectivity().online());
    EXPECT_TRUE(app->connectivity().checkLocalIP());
    EXPECT_TRUE(authority.requests.isEmpty());
    // Three probe entries and one from the pass the box change started.
    int probeEntries = 0;
    app->store().box("errors").forEach([&](const store::Key&, const store::Value& v) {
        if (v.getIf<std::string>()->find("\nFailed host lookup: 'probe.test'\nStackTrace : Failed host lookup") !=
            std::string::npos)
            ++probeEntries;
    });
    EXPECT_EQ(probeEntries, 3);

    probe->answer = FakeProbe::Answer::reachable;
    run(app->connectivity().hasNetwork());
    ASSERT_TRUE(eventually([&] { return stored("OFF-1")->synced; }));
    EXPECT_TRUE(app->connectivity().online());
}

// Without a network every arriving invoice starts a pass that finds none:
// the outage is one entry, and its end one more.
TEST_F(PostingTest, AnOutageIsOneEntryHoweverManyPassesAndInvoicesItSees) {
    const auto passEntries = [&] {
        int n = 0;
        app->store().box("errors").forEach([&](const store::Key&, const store::Value& v) {
            if (v.getIf<std::string>()->find("CallSync()::") != std::string::npos) ++n;
        });
        return n;
    };
    probe->answer = FakeProbe::Answer::noNetwork;
    countRounds();
    for (int i = 0; i < 40; ++i) add("OUT-" + std::to_string(i));
    ASSERT_TRUE(waitForRounds(1));
    for (int i = 0; i < 5; ++i) {
        app->invoices().requestPass();
        ASSERT_TRUE(waitForRounds(2 + i));
    }
    EXPECT_EQ(passEntries(), 1);
    EXPECT_TRUE(authority.requests.isEmpty());

    probe->answer = FakeProbe::Answer::reachable;
    app->invoices().requestPass();
    ASSERT_TRUE(eventually([&] { return stored("OUT-39")->synced && stored("OUT-0")->synced; }));
    EXPECT_EQ(passEntries(), 2);
}

TEST_F(PostingTest, AddressMismatchTable) {
    auto config = std::make_shared<ThirdPartyConfig>();
    config->scheduleDuration = 5;
    config->scheduleDurationUnit = "Minutes";
    auto& configBox = app->store().box("THIRD_PARTY_CONFIG_STORE");
    struct Step {
        const char* system;
        const char* baseUrl;
        QStringList addresses;
        bool mismatch;
    };
    const Step steps[] = {
        {"tallyPrime", "http://192.168.1.20:9000", {QStringLiteral("192.168.1.21")}, false},  // one address: ""
        {"tallyPrime", "http://192.168.1.20:9000", {QStringLiteral("10.0.0.5"), QStringLiteral("192.168.1.21")}, true},
        {"tallyPrime", "http://192.168.1.21:9000", {QStringLiteral("10.0.0.5"), QStringLiteral("192.168.1.21")}, false},
        {"odoov13", "10.1.1.1", {QStringLiteral("10.0.0.5"), QStringLiteral("192.168.1.21")}, true},
        {"semperPOS", "https://pos.example", {QStringLiteral("10.0.0.5"), QStringLiteral("192.168.1.21")}, true},  // kept
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.system);
        config->integrationSystem = step.system;
        config->integrationBaseUrl = step.baseUrl;
        configBox.put(0, store::Value(config));
        netInfo->ipv4 = step.addresses;
        probe->answer = FakeProbe::Answer::noNetwork;  // an offline probe makes the check due
        run(app->connectivity().hasNetwork());
        probe->answer = FakeProbe::Answer::reachable;
        run(app->connectivity().hasNetwork());
        EXPECT_FALSE(app->connectivity().checkLocalIP());
        EXPECT_EQ(app->connectivity().ipMismatch(), step.mismatch);
    }
}

TEST_F(PostingTest, StartListenerTwiceKeepsOneTimer) {
    settings.probeSeconds = "7";
    ASSERT_TRUE(makeApp().isEmpty());
    countRounds();
    app->connectivity().startListener();
    app->connectivity().startListener();
    EXPECT_TRUE(app->connectivity().isListening());
    ManualPeriodicTimer& timer = *timers.at("probe");
    EXPECT_EQ(timer.starts, 1);
    EXPECT_EQ(timer.period, std::chrono::seconds(7));
    ASSERT_TRUE(timer.fire());
    ASSERT_TRUE(waitForRounds(1));
    EXPECT_EQ(probe->calls, 2);  // one probe of the connectivity tick, one of the pass it started
}

// A year of invoices: the queue finds its pending invoices from the box's
// index, and a pass reads those alone. Every synced invoice past what the box
// builds when it opens is damaged on disk after the open, so reading any of
// them would fail and be logged.
TEST_F(PostingTest, ALargeQueueIsFollowedWithoutReadingItsSyncedInvoices) {
    constexpr int kSynced = 3000;
    for (int i = 0; i < kSynced; ++i) {
        auto inv = invoice("S-" + std::to_string(10000 + i));
        inv->synced = true;
        inv->syncedAt = clock->t;
        box().put(*inv->invoiceNumber, store::Value(inv));
    }
    for (const char* n : {"P-1", "P-2", "P-3"}) add(n);
    probe->answer = FakeProbe::Answer::noAddress;
    ASSERT_TRUE(makeApp().isEmpty());  // opened again from its file, nothing read yet
    probe->answer = FakeProbe::Answer::reachable;

    // Byte surgery on the open file: one value byte of each later synced frame.
    const std::string path = box().path();
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f);
    std::uint64_t at = 0;
    for (int frame = 0;; ++frame) {
        unsigned char head[8];
        f.seekg(static_cast<std::streamoff>(at));
        if (!f.read(reinterpret_cast<char*>(head), 8)) break;
        const std::uint32_t length = head[0] | head[1] << 8 | head[2] << 16 | std::uint32_t(head[3]) << 24;
        if (frame >= 1100 && head[6] == 'S') {
            const auto inside = static_cast<std::streamoff>(at + length - 8);
            f.seekg(inside);
            const char c = static_cast<char>(f.get() ^ 0x01);
            f.seekp(inside);
            f.put(c);
        }
        at += length;
    }
    f.close();

    countRounds();
    InvoiceStateProvider& queue = app->invoices();
    EXPECT_EQ(queue.count(), std::size_t(kSynced + 3));
    EXPECT_EQ(queue.pendingCount(), 3u);
    EXPECT_EQ(queue.syncedCount(), std::size_t(kSynced));
    queue.requestPass();
    ASSERT_TRUE(waitForRounds(1));
    EXPECT_EQ(totalPosts(), 3);
    for (const char* n : {"P-1", "P-2", "P-3"}) EXPECT_EQ(posts[n], 1) << n;
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_EQ(queue.syncedCount(), std::size_t(kSynced + 3));
    int damagedReads = 0;
    app->store().box("errors").forEach([&](const store::Key&, const store::Value& v) {
        if (v.getIf<std::string>()->find("changed in its file") != std::string::npos) ++damagedReads;
    });
    EXPECT_EQ(damagedReads, 0);
    // The damage is real: the last synced invoice cannot be read.
    EXPECT_EQ(queue.invoiceAt(queue.positionOf("S-" + std::to_string(10000 + kSynced - 1))), nullptr);
}

// The pending set follows each change of the box, whoever makes it.
TEST_F(PostingTest, ThePendingSetFollowsEveryChange) {
    probe->answer = FakeProbe::Answer::noAddress;  // passes post nothing
    InvoiceStateProvider& queue = app->invoices();
    // The box tells its listeners on the next turn of the event loop.
    int changes = 0;
    QObject::connect(&queue, &InvoiceStateProvider::changed, [&] { ++changes; });
    const auto settle = [&] {
        const int before = changes;
        ASSERT_TRUE(eventually([&] { return changes > before; }));
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        std::size_t pending;
    };
    const Step steps[] = {
        {"two new", [&] { add("A-1"), add("A-2"); }, 2},
        {"one marked synced", [&] {
             auto inv = stored("A-1");
             inv->synced = true;
             inv->syncedAt = clock->t;
             box().put("A-1", store::Value(inv));
         }, 1},
        {"a sync time alone settles it", [&] {
             auto inv = invoice("A-3");
             inv->syncedAt = clock->t;
             box().put("A-3", store::Value(inv));
         }, 1},
        {"stored again as pending", [&] { box().put("A-1", store::Value(invoice("A-1"))); }, 2},
        {"removed", [&] { box().remove("A-2"); }, 1},
        {"not an invoice", [&] { box().put("A-1", store::Value("text")); }, 0},
        {"cleared", [&] { add("A-4"), box().clear(); }, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        settle();
        EXPECT_EQ(queue.pendingCount(), step.pending);
    }
    // What the index says when the queue is made anew matches.
    add("B-1");
    ASSERT_TRUE(makeApp().isEmpty());
    EXPECT_EQ(app->invoices().pendingCount(), 1u);
    EXPECT_EQ(app->invoices().count(), 1u);
}

// The authority's answers tell the time: the integration engine's best
// clock hears each answer's Date.
TEST_F(PostingTest, TheAuthoritysAnswersTellTheirDate) {
    std::vector<QByteArray> told;
    app->authority().setReplyDates([&](const QByteArray& date) { told.push_back(date); });
    app->invoices();  // posts from now on
    ScriptedReply dated = ScriptedReply::json(200, R"({"status":1})");
    dated.headers = {{"Date", "Fri, 18 Dec 2026 02:40:00 GMT"}};
    replies["D-9"] = dated;
    add("D-9");
    ASSERT_TRUE(eventually([&] { return stored("D-9")->synced; }));
    EXPECT_EQ(told, std::vector<QByteArray>{"Fri, 18 Dec 2026 02:40:00 GMT"});
}

// A post whose answer never came (the process killed, the power cut, no
// answer): before it is sent again the authority's invoice list for its dates
// is asked. The box files are in memory, so the power can be cut.
class AnswerLostTest : public PostingTest {
protected:
    static constexpr const char* kList = "/invoice/invoice/agent-invoice-list";

    void SetUp() override {
        fileSystem = fs;
        PostingTest::SetUp();
        // Answers with what was posted and is `listed` (on `listedOn`, when
        // set, only if the dates asked hold it), then `alsoListed`; or 500
        // while `listFails`.
        authority.handle("POST", kList, [this](const RecordedRequest& list) {
            if (listFails) return ScriptedReply::json(500, R"({"message":"busy"})");
            const Json asked = Json::parse(list.body.toStdString());
            const auto date = [](const Json& text) {
                return QDate::fromString(QString::fromStdString(text.get<std::string>()), QStringLiteral("yyyy-M-d"));
            };
            Json data = Json::array();
            for (const auto& request : authority.requestsTo(kPath)) {
                Json entry = Json::parse(request.body.toStdString());
                if (!listed.count(entry.at("invoice_number").get<std::string>())) continue;
                if (listedOn.isValid() && (listedOn < date(asked.at("fromDate")) || listedOn > date(asked.at("toDate"))))
                    continue;
                entry["createdAt"] = "2024-01-31T09:00:00.000Z";
                entry["updatedAt"] = "2024-01-31T09:00:00.000Z";
                data.push_back(std::move(entry));
            }
            for (const Json& entry : alsoListed) data.push_back(entry);
            Json reply = Json::object();
            reply["data"] = std::move(data);
            return ScriptedReply::json(200, QByteArray::fromStdString(reply.dump()));
        });
        run(app->flushBoxes());  // the sign-in outlives a power cut
        app->invoices();             // made as the app's start makes it: it posts from now on
    }

    // Queued as the intake queues it: durable before it is answered.
    void queue(const std::string& number) {
        app->invoiceQueue().handle(invoice(number));
        run(app->invoiceQueue().durable());
    }
    void cut(const std::string& ending) {
        if (ending == "kill") fs->killProcess();
        else fs->powerCut();
    }
    // A watchdog only: each wait ends on an event long before it.
    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 120000); }
    // One more round of passes, to its end.
    bool passRound() {
        const int before = rounds;
        app->invoices().requestPass();
        return waitFor([&] { return rounds > before; });
    }
    int errorsNaming(const std::string& text) {
        int n = 0;
        app->store().box("errors").forEach([&](const store::Key&, const store::Value& v) {
            if (v.getIf<std::string>()->find(text) != std::string::npos) ++n;
        });
        return n;
    }
    // A reply that comes long after the test has ended.
    static ScriptedReply never() { return ScriptedReply::json(200, R"({"status":1})", 3'600'000); }

    std::shared_ptr<MemoryFileSystem> fs = std::make_shared<MemoryFileSystem>();
    std::set<std::string> listed;
    QDate listedOn;  // the day the authority's list gives what it holds
    Json alsoListed = Json::array();
    bool listFails = false;
};

struct Ending {
    const char* ending;
    bool listed;  // the authority's list holds the invoice
};

class AnswerLostAtAnEndingTest : public AnswerLostTest, public ::testing::WithParamInterface<Ending> {};

// The process killed, or the power cut, while a post waits for its answer;
// after the start the invoice is looked up once, and posted again only when
// the authority's list lacks it.
TEST_P(AnswerLostAtAnEndingTest, ThenAStartLooksItUpBeforeItPostsAgain) {
    const Ending& c = GetParam();
    replies["L-1"] = never();
    queue("L-1");
    ASSERT_TRUE(waitFor([&] { return posts["L-1"] == 1; }));
    if (c.listed) listed.insert("L-1");
    cut(c.ending);
    replies.erase("L-1");
    ASSERT_TRUE(makeApp().isEmpty());
    ASSERT_TRUE(stored("L-1"));
    EXPECT_TRUE(stored("L-1")->sentAt) << "stored as sent before it left";
    countRounds();
    ASSERT_TRUE(passRound());

    EXPECT_EQ(posts["L-1"], c.listed ? 1 : 2);
    const auto lookUps = authority.requestsTo(kList);
    ASSERT_EQ(lookUps.size(), 1);
    const Json body = Json::parse(lookUps[0].body.toStdString());
    // Created 2023-11-14 (UTC) and sent on the test clock's day, a day's margin either side.
    EXPECT_EQ(body.at("fromDate"), "2023-11-13");
    EXPECT_EQ(body.at("toDate"), "2024-2-1");
    EXPECT_EQ(body.at("provider"), "user-1");
    EXPECT_EQ(lookUps[0].header("Authorization"), "tok-9");
    EXPECT_TRUE(stored("L-1")->synced);
    EXPECT_FALSE(stored("L-1")->sentAt);
    EXPECT_TRUE(app->invoiceQueue().isAccepted("L-1"));

    ASSERT_TRUE(makeApp().isEmpty());  // and nothing more after the next start
    countRounds();
    ASSERT_TRUE(passRound());
    EXPECT_EQ(posts["L-1"], c.listed ? 1 : 2);
    EXPECT_EQ(authority.requestsTo(kList).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Endings, AnswerLostAtAnEndingTest,
                         ::testing::Values(Ending{"kill", true}, Ending{"kill", false}, Ending{"power cut", true},
                                           Ending{"power cut", false}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.ending[0] == 'k' ? "Kill" : "PowerCut") +
                                    (info.param.listed ? "Listed" : "NotListed");
                         });

class AnswerLostInTheRunTest : public AnswerLostTest, public ::testing::WithParamInterface<bool> {};

// A post that got no answer (the connection closed without one, as a
// time-out ends it); the next pass finds it in the authority's list. With
// the parameter the list fails first: the invoice waits, named in one error
// entry, and is not posted until the list answers.
TEST_P(AnswerLostInTheRunTest, TheNextPassLooksItUp) {
    const bool listFailsFirst = GetParam();
    ScriptedReply dropped;
    dropped.drop = true;
    replies["T-1"] = dropped;
    countRounds();
    queue("T-1");
    ASSERT_TRUE(waitFor([&] { return rounds >= 1; }));
    // Sent once: nothing below the queue sends it again.
    const int sent = posts["T-1"];
    ASSERT_EQ(sent, 1);
    EXPECT_FALSE(stored("T-1")->synced);
    EXPECT_TRUE(stored("T-1")->sentAt);
    listed.insert("T-1");  // it did arrive
    replies.erase("T-1");

    if (listFailsFirst) {
        listFails = true;
        ASSERT_TRUE(passRound());
        EXPECT_EQ(posts["T-1"], sent);
        EXPECT_FALSE(stored("T-1")->synced);
        EXPECT_EQ(errorsNaming("Invoice T-1 was sent without an answer"), 1);
        listFails = false;
    }
    ASSERT_TRUE(passRound());
    EXPECT_EQ(posts["T-1"], sent);
    EXPECT_TRUE(stored("T-1")->synced);
    EXPECT_TRUE(app->invoiceQueue().isAccepted("T-1"));
    EXPECT_EQ(authority.requestsTo(kList).size(), listFailsFirst ? 2 : 1);
    EXPECT_EQ(errorsNaming("Invoice T-1 was sent without an answer"), listFailsFirst ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(List, AnswerLostInTheRunTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FailingFirst" : "Answering");
                         });

// "Delete invoices" pressed while a post waits for its answer, then the
// process killed or the power cut; after the start the source reads the sale
// again. It is not posted twice: held until the authority's list tells,
// then kept as accepted (listed) or dropped unposted (deleted; read again
// later it is queued anew).
TEST_P(AnswerLostAtAnEndingTest, DeletedWhileItsPostWaitedItIsNotPostedTwice) {
    const Ending& c = GetParam();
    replies["7010"] = never();
    queue("7010");
    queue("7011");  // pending, behind it: emptied as any other
    ASSERT_TRUE(waitFor([&] { return posts["7010"] == 1; }));
    EXPECT_EQ(run(app->invoiceQueue().emptyQueue()), 2u);
    EXPECT_FALSE(box().containsKey("7011"));
    if (c.listed) listed.insert("7010");
    cut(c.ending);
    replies.erase("7010");
    ASSERT_TRUE(makeApp().isEmpty());
    EXPECT_FALSE(box().containsKey("7011")) << "the emptying came back";
    countRounds();
    app->invoiceQueue().handle(invoice("7010"));  // the source's look-back reads it again
    ASSERT_TRUE(passRound());

    EXPECT_EQ(posts["7010"], 1);
    EXPECT_EQ(posts.count("7011"), 0u);
    EXPECT_EQ(authority.requestsTo(kList).size(), 1);
    EXPECT_TRUE(box().isEmpty());
    EXPECT_EQ(app->invoiceQueue().isAccepted("7010"), c.listed);

    app->invoiceQueue().handle(invoice("7010"));  // and once more
    if (c.listed) {
        EXPECT_FALSE(box().containsKey("7010")) << "dropped: the authority has it";
    } else {
        // Queued anew: the queue's own pass posts it (once).
        ASSERT_TRUE(waitFor([&] { return box().containsKey("7010") && stored("7010")->synced; }));
    }
    ASSERT_TRUE(passRound());
    EXPECT_EQ(posts["7010"], c.listed ? 1 : 2);
}

// The same press while the post is out, and the answer comes: nothing is
// left of it in the queue, whatever the answer.
TEST_F(AnswerLostTest, DeletedWhileItsPostWaitedTheAnswerSettlesIt) {
    const struct {
        const char* number;
        QByteArray reply;
        bool accepted;
    } cases[] = {{"D-1", R"({"status":1})", true}, {"D-2", R"({"status":"0"})", false}};
    countRounds();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const int before = rounds;
        replies[c.number] = ScriptedReply::json(200, c.reply, 300);
        queue(c.number);
        ASSERT_TRUE(waitFor([&] { return posts[c.number] == 1; }));
        EXPECT_EQ(run(app->invoiceQueue().emptyQueue()), 1u);
        ASSERT_TRUE(waitFor([&] { return rounds > before && !app->invoices().syncing(); }));
        EXPECT_TRUE(box().isEmpty());
        EXPECT_EQ(app->invoiceQueue().isAccepted(c.number), c.accepted);
        EXPECT_EQ(authority.requestsTo(kList).size(), 0);
    }
}

// The authority stores the post, then the line between them fails, or an
// answer comes that may be a gateway's: the post is sent once, its mark
// stays, and the next pass finds it in the list and settles it.
TEST_F(AnswerLostTest, AnAnswerThatMayNotBeTheAuthoritysKeepsTheMarkAndIsLookedUp) {
    const auto closed = [](bool reset) {
        ScriptedReply r;
        r.drop = true;
        r.reset = reset;
        return r;
    };
    const auto cut = [](int bytes) {
        ScriptedReply r = ScriptedReply::json(200, R"({"status":1,"message":"created"})");
        r.cutAfter = bytes;
        return r;
    };
    const auto html = [](int status) {
        ScriptedReply r = ScriptedReply::json(status, "<html><body>Bad Gateway</body></html>");
        r.headers = {{"Content-Type", "text/html"}};
        return r;
    };
    const struct {
        const char* name;
        ScriptedReply reply;
        bool afterAnotherPost;  // the app has just posted to the same server
    } cases[] = {
        {"closed, no byte", closed(false), false},
        {"closed after a post", closed(false), true},
        {"reset, no byte", closed(true), false},
        {"reset after a post", closed(true), true},
        {"cut in the status line", cut(12), false},
        {"cut in the body", cut(60), false},
        {"502 page", html(502), false},
        {"503 page", html(503), false},
        {"502 JSON", ScriptedReply::json(502, R"({"message":"upstream"})"), false},
        {"503 JSON", ScriptedReply::json(503, R"({"message":"unavailable"})"), false},
        {"504 JSON", ScriptedReply::json(504, R"({"message":"gateway timeout"})"), false},
        {"500 JSON", ScriptedReply::json(500, R"({"status":0,"message":"error"})"), false},
    };
    countRounds();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string number = "G-" + std::to_string(++n);
        if (c.afterAnotherPost) {
            queue(number + "a");
            ASSERT_TRUE(waitFor([&] { return box().containsKey(number + "a") && stored(number + "a")->synced; }));
        }
        const int before = rounds;
        replies[number] = c.reply;
        queue(number);
        ASSERT_TRUE(waitFor([&] { return rounds > before; }));
        EXPECT_EQ(posts[number], 1);
        EXPECT_FALSE(stored(number)->synced);
        EXPECT_TRUE(stored(number)->sentAt) << "the mark stays";

        listed.insert(number);  // the authority did store it
        replies.erase(number);
        const std::size_t lookUps = authority.requestsTo(kList).size();
        ASSERT_TRUE(passRound());
        EXPECT_EQ(posts[number], 1);
        EXPECT_TRUE(stored(number)->synced);
        EXPECT_TRUE(app->invoiceQueue().isAccepted(number));
        EXPECT_EQ(authority.requestsTo(kList).size(), lookUps + 1);
    }
}

// The answer is lost near midnight; the authority dates its list by a day
// of its own. The look-up's day either side finds it, and it is posted once.
TEST_F(AnswerLostTest, TheLookUpFindsAnInvoiceTheListDatesInAnotherZone) {
    const struct {
        const char* name;
        const char* zone;         // this computer's
        std::int64_t clockMicros;  // what this computer's clock says as it posts
        QDate listedOn;
    } cases[] = {
        // 23:55 of 31 January in Lagos, 10 minutes slow: the list, by Lagos's day, says 1 February.
        {"Lagos, slow at midnight", "Africa/Lagos", 1'706'741'700'000'000, QDate(2024, 2, 1)},
        // 15:30 in Los Angeles is 00:30 of 1 February at UTC+1.
        {"Los Angeles, list at UTC+1", "America/Los_Angeles", 1'706'743'800'000'000, QDate(2024, 2, 1)},
        // 09:00 of 1 February in Kiritimati is 31 January at UTC.
        {"Kiritimati, list at UTC", "Pacific/Kiritimati", 1'706'727'600'000'000, QDate(2024, 1, 31)},
        // 00:20 of 1 February at UTC, the clock 30 minutes fast: the list, at UTC, says 31 January.
        {"UTC, fast at midnight", "UTC", 1'706'746'800'000'000, QDate(2024, 1, 31)},
    };
    countRounds();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalZone zone(c.zone);
        clock->t = {c.clockMicros, false};
        const std::string number = "Z-" + std::to_string(++n);
        ScriptedReply dropped;
        dropped.drop = true;
        replies[number] = dropped;
        auto created = invoice(number);
        created->createdAt = clock->t;
        const int before = rounds;
        app->invoiceQueue().handle(created);
        run(app->invoiceQueue().durable());
        ASSERT_TRUE(waitFor([&] { return rounds > before; }));
        ASSERT_EQ(posts[number], 1);

        listed.insert(number);
        listedOn = c.listedOn;
        replies.erase(number);
        ASSERT_TRUE(passRound());
        EXPECT_EQ(posts[number], 1) << "posted twice: the look-up missed the list's day";
        EXPECT_TRUE(stored(number)->synced);
    }
}

// The look-up reads only the invoice numbers: elements the history page
// cannot read leave the others counting, and those without a number are
// named in one entry.
TEST_F(AnswerLostTest, TheLookUpReadsOnlyTheNumbers) {
    alsoListed = Json::parse(R"([
        {"invoice_number":"OTHER-1","createdAt":"2024-01-31T09:00:00.000Z"},
        {"createdAt":"2024-01-31T09:00:00.000Z","updatedAt":"2024-01-31T09:00:00.000Z"},
        {"invoice_number":null},
        "not an object",
        {"invoice_number":70123,"total":"twelve"}
    ])");
    ScriptedReply dropped;
    dropped.drop = true;
    replies["U-1"] = dropped;
    replies["70123"] = dropped;
    countRounds();
    queue("U-1");
    queue("70123");
    ASSERT_TRUE(waitFor([&] { return rounds >= 1 && posts["U-1"] == 1 && posts["70123"] == 1; }));
    listed.insert("U-1");
    replies.clear();

    ASSERT_TRUE(passRound());
    EXPECT_EQ(posts["U-1"], 1);
    EXPECT_TRUE(stored("U-1")->synced);
    EXPECT_EQ(posts["70123"], 1) << "a whole number is read as its text";
    EXPECT_TRUE(stored("70123")->synced);
    EXPECT_EQ(authority.requestsTo(kList).size(), 1);
    EXPECT_EQ(errorsNaming("without a readable invoice number (at 3, 4, 5)"), 1);
}

// Posting a queue costs a sync for each acceptance in the queue and one in
// the kept numbers: the mark of the next post rides on the sync before it.
TEST_F(AnswerLostTest, APostCostsNoSyncOfItsOwn) {
    countRounds();
    const int syncsBefore = fs->syncCount();
    for (int i = 0; i < 10; ++i) add("S-" + std::to_string(i));
    ASSERT_TRUE(waitFor([&] { return rounds >= 1; }));
    ASSERT_EQ(totalPosts(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(stored("S-" + std::to_string(i))->synced);
    // Two a post, and one for the first mark; a sync of its own for each
    // mark would make it 30.
    EXPECT_LE(fs->syncCount() - syncsBefore, 22);
}

// The mark made ahead is durable before the post leaves: the power cut
// while that post waits, the next start looks it up and posts it no more.
TEST_F(AnswerLostTest, AMarkMadeAheadSurvivesAPowerCut) {
    replies["A-2"] = never();
    countRounds();
    for (const char* number : {"A-1", "A-2"}) add(number);
    ASSERT_TRUE(waitFor([&] { return posts["A-2"] == 1; }));
    EXPECT_EQ(posts["A-1"], 1);
    listed.insert("A-2");
    fs->powerCut();
    replies.erase("A-2");
    ASSERT_TRUE(makeApp().isEmpty());
    ASSERT_TRUE(stored("A-2") && stored("A-2")->sentAt);
    countRounds();
    ASSERT_TRUE(passRound());
    EXPECT_EQ(posts["A-2"], 1);
    EXPECT_TRUE(stored("A-2")->synced);
    EXPECT_TRUE(stored("A-1")->synced);
}


// The look-up's days, in zones far from UTC, across a change of the clocks,
// and for an invoice made long before it went.
TEST(LookUpDates, ADayEitherSideOfEveryDateTheInvoiceHas) {
    const struct {
        const char* name;
        const char* zone;
        std::int64_t createdSeconds, sentSeconds;
        const char* from;
        const char* to;
    } cases[] = {
        // 10:30 of 31 January at UTC is 00:30 of 1 February there.
        {"Kiritimati, past its midnight", "Pacific/Kiritimati", 1'706'697'000, 1'706'697'000, "2024-1-30", "2024-2-2"},
        // 10:30 of 1 February at UTC is 23:30 of 31 January there.
        {"Pago Pago, before its midnight", "Pacific/Pago_Pago", 1'706'783'400, 1'706'783'400, "2024-1-30", "2024-2-2"},
        // 01:30 of the night the clocks go forward.
        {"New York, the clocks changing", "America/New_York", 1'710'052'200, 1'710'052'200, "2024-3-9", "2024-3-11"},
        {"made months before it went", "UTC", 1'685'620'800, 1'706'788'800, "2023-5-31", "2024-2-2"},
        // Sent a few minutes after it was made, across midnight at UTC.
        {"across midnight", "UTC", 1'706'745'300, 1'706'745'900, "2024-1-30", "2024-2-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalZone zone(c.zone);
        for (const bool utc : {true, false}) {
            const auto [from, to] =
                lookUpDates({c.createdSeconds * 1'000'000, utc}, {c.sentSeconds * 1'000'000, !utc});
            EXPECT_EQ(from, QString::fromLatin1(c.from));
            EXPECT_EQ(to, QString::fromLatin1(c.to));
        }
    }
}

// Holds the first sync during which `marked` holds (a mark made ahead is in
// the queue before the sync that carries it starts); every sync before it passes.
::testing::AssertionResult holdTheSyncMarking(MemoryFileSystem& fs, const std::function<bool()>& marked) {
    fs.holdNextSync();
    for (;;) {
        if (!QTest::qWaitFor([&] { return fs.heldSync(); }, 120000)) return ::testing::AssertionFailure() << "no sync came";
        if (marked()) return ::testing::AssertionSuccess();
        fs.releaseHeldSync();
        fs.holdNextSync();
    }
}

// The sync that carries the next invoice's mark made ahead fails once. That
// invoice never left: it is posted in the same round, without a look-up, and
// never named as sent without an answer, whether the list reads or not.
TEST_F(AnswerLostTest, AFailedSyncOfAMarkMadeAheadHoldsNoInvoiceThatNeverLeft) {
    const struct {
        const char* first;
        const char* second;
        bool listFails;
    } cases[] = {{"F-1", "F-2", false}, {"F-3", "F-4", true}};
    countRounds();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        listFails = c.listFails;
        const auto lookUps = authority.requestsTo(kList).size();
        const int before = rounds;
        holdNext = true;  // the first acceptance waits for the failure to be armed
        add(c.first);
        add(c.second);
        ASSERT_TRUE(waitFor([&] { return posts[c.first] == 1; }));
        fs->faultPath = "/invoice.hive";  // the queue's file only
        fs->failSyncs = 1;
        authority.releaseHeld();
        ASSERT_TRUE(waitFor([&] { return rounds > before; }));
        fs->faultPath.clear();
        EXPECT_EQ(fs->failSyncs, 0) << "the sync failed";
        EXPECT_EQ(posts[c.second], 1);
        EXPECT_TRUE(stored(c.second) && stored(c.second)->synced);
        EXPECT_EQ(authority.requestsTo(kList).size(), lookUps) << "an invoice that never left was looked up";
        EXPECT_EQ(errorsNaming(std::string("Invoice ") + c.second + " was sent without an answer"), 0);
    }
}

// The sync that carries a mark made ahead, and the app stopped, killed or its
// power cut while it runs: each invoice reaches the authority once.
TEST_F(AnswerLostTest, AnEndingWhileAMarkMadeAheadIsSyncedPostsEachOnce) {
    for (const char* ending : {"stop", "kill", "power cut"}) {
        SCOPED_TRACE(ending);
        const std::string first = std::string("E-") + ending[0] + "1", second = std::string("E-") + ending[0] + "2";
        holdNext = true;
        add(first);
        add(second);
        ASSERT_TRUE(waitFor([&] { return posts[first] == 1; }));
        listed.insert(first);  // the authority has it from here on
        authority.releaseHeld();
        ASSERT_TRUE(holdTheSyncMarking(*fs, [&] { return stored(second) && stored(second)->sentAt; }));
        int before = 0;  // posts of `second` before the start
        if (std::string(ending) == "stop") {
            app->invoices().stop();
            fs->releaseHeldSync();
            ASSERT_TRUE(waitFor([&] { return !app->invoices().syncing(); }));
            EXPECT_EQ(posts[second], 0) << "posted after the stop";
        } else {
            cut(ending);
            fs->releaseHeldSync();
            // The process is gone: whatever its objects still post here is
            // not the app's, and not counted.
            before = posts[second];
        }
        ASSERT_TRUE(makeApp().isEmpty());
        before = std::max(before, std::string(ending) == "stop" ? 0 : posts[second]);
        countRounds();
        ASSERT_TRUE(passRound());
        EXPECT_EQ(posts[first], 1);
        EXPECT_EQ(posts[second] - before, 1);
        EXPECT_TRUE(stored(first) && stored(first)->synced);
        EXPECT_TRUE(stored(second) && stored(second)->synced);
    }
}

// "Post now" from a page that holds its own copy of a queued invoice (read
// before the pass read it): its post's answer is lost, then the pass marks
// the pass's copy ahead and posts it with no look-up.
TEST_F(AnswerLostTest, APostNowFromACopyIsNotPostedAgainByThePass) {
    countRounds();
    holdNext = true;  // W's acceptance waits while "Post now" is pressed
    for (const char* number : {"C-1", "C-2", "C-3"}) add(number);
    ASSERT_TRUE(waitFor([&] { return posts["C-1"] == 1; }));
    ScriptedReply dropped;
    dropped.drop = true;
    replies["C-3"] = dropped;
    listed.insert("C-3");  // it arrives all the same
    auto copy = std::make_shared<Invoice>(*stored("C-3"));
    app->invoices().syncInvoice(copy, true);  // waits for the post slot
    authority.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return rounds >= 1; }));
    EXPECT_EQ(posts["C-2"], 1);
    EXPECT_EQ(posts["C-3"], 1) << "posted again without a look-up";
}


// "Delete invoices" pressed while the sync that carries a mark made ahead
// runs, then the power cut: the marked invoice reaches the authority at most
// once, and nothing of it is left in the queue or posted after the start.
TEST_F(AnswerLostTest, DeletedWhileAMarkMadeAheadIsSyncedItIsPostedAtMostOnce) {
    countRounds();
    holdNext = true;
    add("M-1");
    add("M-2");
    ASSERT_TRUE(waitFor([&] { return posts["M-1"] == 1; }));
    authority.releaseHeld();
    ASSERT_TRUE(holdTheSyncMarking(*fs, [&] { return stored("M-2") && stored("M-2")->sentAt; }));
    std::optional<std::size_t> emptied;
    bool failed = false;
    auto emptying = app->invoiceQueue().emptyQueue().then([&](std::size_t n) { emptied = n; },
                                                           [&](const std::exception&) { failed = true; });
    fs->releaseHeldSync();
    ASSERT_TRUE(waitFor([&] { return (emptied || failed) && rounds >= 1 && !app->invoices().syncing(); }));
    EXPECT_FALSE(failed);
    EXPECT_LE(posts["M-2"], 1);
    EXPECT_TRUE(app->invoiceQueue().isAccepted("M-1"));
    ASSERT_TRUE(waitFor([&] { return !box().containsKey("M-2"); }));
    run(app->flushBoxes());
    const int sent = posts["M-2"];
    if (sent == 1) listed.insert("M-2");
    fs->powerCut();
    ASSERT_TRUE(makeApp().isEmpty());
    countRounds();
    ASSERT_TRUE(passRound());
    EXPECT_EQ(posts["M-2"], sent);
    EXPECT_FALSE(box().containsKey("M-2"));
    EXPECT_EQ(posts["M-1"], 1);
}

}  // namespace
}  // namespace tuvek::testing
