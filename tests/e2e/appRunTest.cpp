// The real program, started as a user starts it: its own home, offscreen, a
// signed-in user already stored, a fake authority, the real name-look-up probe
// against localhost every second, and invoices pushed over REST meanwhile. It
// fails on a crash or any sanitizer report, and when an acknowledged invoice is
// not posted exactly once or not stored as synced.

#include "services/httpClient.h"
#include "models/invoice.h"
#include "models/user.h"
#include "models/userAuth.h"
#include "states/appContext.h"
#include "states/envState.h"
#include "store/crc32.h"
#include "store/store.h"
#include "support/qt/eventually.h"
#include "support/qt/fakeHttpServer.h"
#include "support/qt/testHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <QCoro/QCoroTimer>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <map>
#include <optional>
#include <set>

#include <signal.h>

namespace tuvek::testing {
namespace {

constexpr const char* kKey = "E2eKeyAB";
constexpr const char* kSecret = "E2eSecretSecretS";

int runSeconds() {
    const int s = qEnvironmentVariableIntValue("TUVEK_E2E_SECONDS");
    return s > 0 ? s : 30;
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray invoiceBody(const QString& number) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(R"({
      "invoice_number": "",
      "created_at": "2024-03-01T10:00:00Z",
      "billed_to": {"name": "Ada", "email": null, "phone": "080", "address": null},
      "items": [{"id": "1", "name": "Rice", "description": "bag", "quantity": 2, "tax_code": "VAT",
                 "price": 100.0, "unit_price": 50.0, "tax_amount": 7.5, "discount": 0.0, "final_price": 107.5,
                 "taxes": [{"tax_code": "VAT", "amount": 7.5, "tax_rate": 7.5, "tax_rate_type": "PERCENTAGE"}]}],
      "total": {"amount_tax_excluded": 100.0, "amount_tax_included": 107.5, "tax_amount": 7.5,
                "discount": 0.0, "round_off": 0.0, "taxes": []}
    })");
    j["invoice_number"] = number.toStdString();
    return QByteArray::fromStdString(j.dump());
}

// What the sanitizers, glibc's heap checks and a crash print.
bool looksLikeAFault(const QByteArray& output) {
    for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "malloc_consolidate", "double free",
                             "corrupted", "Segmentation fault", "Aborted", "terminate called"})
        if (output.contains(mark)) return true;
    return false;
}

class AppRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's own names, so the store and the key file land where it looks.
        QCoreApplication::setOrganizationName(QStringLiteral("tuvek"));
        QCoreApplication::setApplicationName(QStringLiteral("tuvek_poc"));
        authority.handle("POST", "/invoice/invoice/create", [this](const RecordedRequest& r) {
            const auto body = nlohmann::ordered_json::parse(r.body.toStdString(), nullptr, false);
            int delayMs = 0;
            if (body.is_object() && body.contains("invoice_number") && body["invoice_number"].is_string()) {
                const std::string number = body["invoice_number"].get<std::string>();
                if (++posts[number] == 1 && slowFirstPosts.count(number)) delayMs = 4000;
            }
            return ScriptedReply::json(200, R"({"status":"1"})", delayMs);
        });
        seedStore();
    }

    // A signed-in agent and one API client, written the way the program reads them.
    void seedStore() {
        qputenv("TUVEK_SANDBOX_BASE_URL", authority.baseUrl().toUtf8());
        qputenv("TUVEK_PRODUCTION_BASE_URL", authority.baseUrl().toUtf8());
        AppContext ctx(AppOptions::standard(BuildSettings::fromEnvironment()));
        ASSERT_TRUE(ctx.openBoxes().isEmpty());
        ctx.env().addENV(QStringLiteral("SandBox"));
        auto user = std::make_shared<UserAuth>();
        user->id = "agent-1";
        user->token = "tok-e2e";
        user->objectID = "obj-e2e";
        ctx.store().openBox("user_auth").put(kAuthorizedUserKey, store::Value(user));
        ctx.store().box("user").put(std::string("till:") + kKey,
                                    store::Value(std::make_shared<User>("till", kKey, kSecret)));
    }

    void startApp() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TUVEK_PROBE_HOST"), QStringLiteral("localhost"));
        env.insert(QStringLiteral("TUVEK_PROBE_SECONDS"), QStringLiteral("1"));
        env.insert(QStringLiteral("TUVEK_BRIDGE_PORT"), QString::number(freePort()));
        env.insert(QStringLiteral("TUVEK_UPDATE_MANIFEST_URL"), authority.baseUrl() + QStringLiteral("/manifest.json"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        QObject::disconnect(reading);  // from an earlier start
        reading = QObject::connect(&app, &QProcess::readyRead, [this] { output += app.readAll(); });
        app.start(QStringLiteral(TUVEK_APP_PROGRAM), {});
        ASSERT_TRUE(app.waitForStarted(kHangWatchdogMs)) << app.errorString().toStdString();
    }

    // Pushes one invoice; the program's answer, or none when it is not
    // listening (yet, or any more).
    std::optional<HttpResponse> post(const QString& number) {
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:8080/api/v1/create/invoice"));
        request.headers = {{"Content-Type", "application/json"}, {"user-key", kKey}, {"user-secret", kSecret}};
        request.body = invoiceBody(number);
        // An answer that comes late is still the answer: an invoice the program
        // took must not be counted as refused.
        request.timeout = kHangWatchdog;
        try {
            return run(http.send(request));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // True when the program acknowledged the invoice.
    bool push(const QString& number) {
        const auto answer = post(number);
        return answer && answer->status == 200;
    }

    bool allPosted() const {
        for (const auto& n : acknowledged)
            if (!posts.count(n.toStdString())) return false;
        return true;
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(10000);
        }
    }

    TestHome home;
    FakeHttpServer authority;
    QNetworkAccessManager network;
    HttpClient http{network};
    QProcess app;
    QMetaObject::Connection reading;
    QByteArray output;
    std::map<std::string, int> posts;  // invoice number -> times posted
    std::set<std::string> slowFirstPosts;  // their first post is answered after 4 s
    std::vector<QString> acknowledged;
};

TEST_F(AppRunTest, PushedInvoicesArePostedOnceWhileTheRealProbeRuns) {
    startApp();
    // The intake listens once the home frame is up.
    ASSERT_TRUE(eventually([&] { return push(QStringLiteral("E2E-0")) || app.state() == QProcess::NotRunning; }))
        << output.toStdString();
    ASSERT_EQ(app.state(), QProcess::Running) << output.toStdString();
    acknowledged.push_back(QStringLiteral("E2E-0"));

    QElapsedTimer clock;
    clock.start();
    int next = 1;
    // The probe runs for the whole time; a busy machine pushes fewer in it, so
    // the pushing goes on until more than a hundred were taken.
    while ((clock.elapsed() < runSeconds() * 1000 || acknowledged.size() <= 100u) &&
           clock.elapsed() < kHangWatchdog.count() && app.state() == QProcess::Running) {
        const QString number = QStringLiteral("E2E-%1").arg(next++);
        if (push(number)) acknowledged.push_back(number);
        QTest::qWait(25);
    }
    ASSERT_EQ(app.state(), QProcess::Running) << "the program ended while it ran:\n" << output.toStdString();
    ASSERT_GT(acknowledged.size(), 100u);

    ASSERT_TRUE(eventually([&] { return allPosted() || app.state() != QProcess::Running; }))
        << "acknowledged " << acknowledged.size() << ", posted " << posts.size() << "\n"
        << output.toStdString();
    QTest::qWait(2500);  // two more probes: nothing may be posted again
    ASSERT_EQ(app.state(), QProcess::Running) << output.toStdString();
    app.kill();
    ASSERT_TRUE(app.waitForFinished(kHangWatchdogMs));
    output += app.readAll();
    EXPECT_FALSE(looksLikeAFault(output)) << output.toStdString();

    for (const auto& [number, times] : posts) EXPECT_EQ(times, 1) << number;
    EXPECT_EQ(posts.size(), acknowledged.size());

    // Every acknowledged invoice is stored, and stored as accepted.
    AppContext ctx(AppOptions::standard(BuildSettings::fromEnvironment()));
    ASSERT_TRUE(ctx.openBoxes().isEmpty());
    store::Box& invoices = ctx.store().box("invoice");
    for (const auto& number : acknowledged) {
        const auto invoice = invoices.getRecord<Invoice>(number.toStdString());
        ASSERT_TRUE(invoice) << number.toStdString();
        EXPECT_TRUE(invoice->synced) << number.toStdString();
    }
}

// A stop signal (a logout, a shutdown) while a post waits 4 s for its
// answer: the program stops in order, the post gets its answer, the exit
// status says it was a stop, and the next start posts nothing again.
TEST_F(AppRunTest, AStopSignalWhileAPostWaitsPostsItOnce) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string number = "E2E-S" + std::to_string(signal);
        slowFirstPosts.insert(number);
        startApp();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return push(QString::fromStdString(number)) || app.state() == QProcess::NotRunning; }, 120000))
            << output.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return posts[number] == 1 || app.state() == QProcess::NotRunning; }, 120000));
        ASSERT_EQ(app.state(), QProcess::Running) << output.toStdString();
        ::kill(static_cast<pid_t>(app.processId()), signal);
        // The event loop runs meanwhile: the fake authority answers from it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, 120000))
            << "no stop after the signal";
        output += app.readAll();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(app.exitCode(), 128 + signal) << output.toStdString();
        EXPECT_FALSE(looksLikeAFault(output)) << output.toStdString();
        output.clear();

        // Started again: a later invoice sorts after it, so once that one is
        // posted, a pending one would have been posted before it.
        const std::string later = "E2E-T" + std::to_string(signal);
        startApp();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return push(QString::fromStdString(later)) || app.state() == QProcess::NotRunning; }, 120000))
            << output.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return posts[later] == 1 || app.state() == QProcess::NotRunning; }, 120000));
        ASSERT_EQ(app.state(), QProcess::Running) << output.toStdString();
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, 120000));
        output += app.readAll();
        EXPECT_EQ(app.exitCode(), 128 + SIGTERM) << output.toStdString();
        output.clear();
        EXPECT_EQ(posts[number], 1);
        EXPECT_EQ(posts[later], 1);

        AppContext ctx(AppOptions::standard(BuildSettings::fromEnvironment()));
        ASSERT_TRUE(ctx.openBoxes().isEmpty());
        for (const auto& n : {number, later}) {
            const auto invoice = ctx.store().box("invoice").getRecord<Invoice>(n);
            ASSERT_TRUE(invoice) << n;
            EXPECT_TRUE(invoice->synced) << n;
        }
    }
}

// A box the program cannot open: a frame whose checksum holds but whose type
// byte no codec has. The program comes up on the home frame all the same
// (its intake answers), answers every invoice with an error naming the box,
// and leaves the file exactly as it was.
class AppStartUpTest : public AppRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AppStartUpTest, StartUpGoesOnWhenABoxCannotBeOpened) {
    const QString box = QString::fromLatin1(GetParam());
    QByteArray frame = QByteArray::fromHex("0e0000000103415831") + QByteArray(1, char(232));
    const std::uint32_t crc = store::crc32(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                           static_cast<std::size_t>(frame.size()));
    for (int i = 0; i < 4; ++i) frame.append(static_cast<char>(crc >> (8 * i)));
    const QString path =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(box.toLower() + QStringLiteral(".hive"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(frame);
    }

    startApp();
    std::optional<HttpResponse> answer;
    ASSERT_TRUE(eventually([&] { return (answer = post(QStringLiteral("E2E-X"))) || app.state() == QProcess::NotRunning; }))
        << output.toStdString();
    ASSERT_EQ(app.state(), QProcess::Running) << output.toStdString();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    const auto body = nlohmann::ordered_json::parse(answer->body.toStdString(), nullptr, false);
    ASSERT_TRUE(body.is_object()) << answer->body.toStdString();
    EXPECT_EQ(body["success"], false);
    EXPECT_NE(body["message"].get<std::string>().find("the record box \"" + box.toStdString() + "\" could not be opened"),
              std::string::npos)
        << body.dump();
    // Still up a while later: nothing it does without the box ends it.
    QTest::qWait(2500);
    ASSERT_EQ(app.state(), QProcess::Running) << output.toStdString();
    const QByteArray named = QByteArray(box.toUtf8()).append(": Cannot read");
    EXPECT_TRUE(output.contains(named)) << output.toStdString();
    app.kill();
    ASSERT_TRUE(app.waitForFinished(kHangWatchdogMs));
    output += app.readAll();
    EXPECT_FALSE(looksLikeAFault(output)) << output.toStdString();
    EXPECT_TRUE(posts.empty());

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), frame);  // byte for byte
}

INSTANTIATE_TEST_SUITE_P(Boxes, AppStartUpTest, ::testing::Values("invoice", "user"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tuvek::testing
