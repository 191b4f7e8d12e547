/*
 * Builds the app's context over fakes and prepares a signed-in state for tests. SetUp makes the
 * context and opens its boxes; a test may call makeApp() again to get a new context over the same
 * home, for instance after changing a fake or a setting. A sign-in is either written straight into
 * the store or scripted as the fake authority's replies.
 */
#include "support/qt/appFixture.h"

#include "models/userAuth.h"
#include "states/envState.h"
#include "store/store.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace tuvek::testing {

void AppFixture::SetUp() { ASSERT_TRUE(makeApp().isEmpty()); }

QStringList AppFixture::makeApp(QString bridgeProgram) {
    makeContext(std::move(bridgeProgram));
    return app->openBoxes();
}

void AppFixture::makeContext(QString bridgeProgram) {
    // The old context ends before another is made over the same files, and before the map of its
    // timers is cleared.
    app.reset();
    settings.sandboxBaseUrl = authority.baseUrl().toStdString();
    settings.productionBaseUrl = authority.baseUrl().toStdString();
    settings.sandboxApiKey = kSandboxKey;
    settings.productionApiKey = kProductionKey;
    std::array<std::uint8_t, platform::AesGcmProtector::kKeyBytes> key{};
    key.fill(7);
    protector = std::make_shared<platform::AesGcmProtector>(key);
    AppOptions o;
    o.dataDir = home.path() + QStringLiteral("/data");
    o.documentsDir = home.path() + QStringLiteral("/Documents");
    o.downloadsDir = home.path() + QStringLiteral("/Downloads");
    o.bridgeProgram = std::move(bridgeProgram);
    o.bridgePort = QString::number(bridge.port());
    o.protector = protector;
    o.fileSystem = fileSystem;
    o.clock = clock;
    o.netInfo = netInfo;
    o.probe = probe;
    o.settings = settings;
    timers.clear();
    // The context owns each timer; the map keeps a plain pointer for the test to fire, valid only
    // while that context lives.
    o.timer = [this](std::string_view service) {
        auto timer = std::make_unique<ManualPeriodicTimer>();
        timers[std::string(service)] = timer.get();
        return timer;
    };
    app = std::make_unique<AppContext>(o);
}

void AppFixture::TearDown() { app.reset(); }

// Needs the context to exist, and sends no request: the user record is put directly under the key
// for the authorized user.
void AppFixture::signIn(const std::string& token, const std::string& objectID) {
    app->env().addENV(QStringLiteral("Production"));
    auto user = std::make_shared<UserAuth>();
    user->id = "user-1";
    user->token = token;
    user->objectID = objectID;
    app->store().openBox("user_auth").put(kAuthorizedUserKey, store::Value(user));
}

// `officeName` is spliced in as it stands, so quotes and backslashes in it must already be escaped
// for JSON.
QByteArray loginReply(const QByteArray& officeName) {
    return R"({"response":{"token":"tok-1","user":{"_id":"user-7",)"
           R"("authentication":{"email":"agent@example.test","userName":"agent",)"
           R"("deviceDetails":[{"deviceId":"00-1A-2B-3C-4D-5E","_id":"device-1"}]},)"
           R"("office":{"officeName":")" +
           officeName +
           R"(","address":{"location":{"type":"Point","coordinates":[3.3,6.5]},"_id":"a1","contacts":[],)"
           R"("country":"NG","city":"Lagos"}},"organization":{"gstNo":"TIN-1"}}}})";
}

void AppFixture::scriptSignIn(const QByteArray& privateKey) {
    authority.enqueue("POST", "/cap/users/partner/login", ScriptedReply::json(200, loginReply()));
    authority.enqueue("GET", "/cap/users/partner/get-key-paire",
                      ScriptedReply::json(200, R"({"response":{"privateKey":")" + privateKey + R"("}})"));
}

// The handler shares ownership of the count, so either side may go first. It is tied to the
// present context's network: after makeApp() it must be called again. The query is not part of the
// compared path.
std::shared_ptr<int> AppFixture::countAnswers(const QByteArray& path) {
    auto count = std::make_shared<int>(0);
    // The reply's own readers run in the same turn of the event loop as this
    // signal, so a wait that sees the count sees what they did.
    QObject::connect(&app->network(), &QNetworkAccessManager::finished, [count, path](QNetworkReply* reply) {
        if (reply->url().path().toUtf8() == path) ++*count;
    });
    return count;
}

}  // namespace tuvek::testing
