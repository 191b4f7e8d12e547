#include "screensFixture.h"

#include "pages/mainWindow.h"

#include <QDir>
#include <QWidget>

namespace tuvek::testing {

QByteArray loginReply(const QByteArray& officeName) {
    return R"({"response":{"token":"tok-1","user":{"_id":"user-7",)"
           R"("authentication":{"email":"agent@example.test","userName":"agent",)"
           R"("deviceDetails":[{"deviceId":"00-1A-2B-3C-4D-5E","_id":"device-1"}]},)"
           R"("office":{"officeName":")" +
           officeName +
           R"(","address":{"location":{"type":"Point","coordinates":[3.3,6.5]},"_id":"a1","contacts":[],)"
           R"("country":"NG","city":"Lagos"}},"organization":{"gstNo":"TIN-1"}}}})";
}

void ScreensFixture::SetUp() {
    AppFixture::SetUp();
    makeServers();
}

void ScreensFixture::makeServers() {
    ApiServerProvider::Options options;
    options.restPort = 0;
    options.grpcPort = 0;
    options.console = [](std::string_view) {};
    servers = std::make_unique<ApiServerProvider>(app->store(), options);
}

void ScreensFixture::remakeWithBridge(const QString& program) {
    root.reset();
    servers.reset();
    ASSERT_TRUE(makeApp(program).isEmpty());
    makeServers();
}

void ScreensFixture::TearDown() {
    root.reset();
    if (servers) servers->stopServer();
    servers.reset();
    AppFixture::TearDown();
}

UpdateSettings fakeUpdateSettings(const FakeHttpServer& host, const SigningKey& signer, const QString& homePath) {
    UpdateSettings s;
    s.manifestUrl = QUrl(host.baseUrl() + QStringLiteral("/version.json"));
    s.installerUrl = QUrl(host.baseUrl() + QStringLiteral("/TUVEK+Sever+Setup.exe"));
    s.currentVersion = QStringLiteral("0.1.0");
    s.publicKey = signer.publicHex();
    s.downloadsDir = homePath + QStringLiteral("/Downloads");
    return s;
}

UpdateSettings ScreensFixture::updateSettings() const { return fakeUpdateSettings(updates, signer, home.path()); }

AppRoot& ScreensFixture::makeRoot(bool trayAvailable) {
    AppRoot::Options options;
    options.trayAvailable = [trayAvailable] { return trayAvailable; };
    options.quit = [this] { ++quitCalls; };
    options.update = updateSettings();
    options.launcher = [this](const QString& program, const QStringList& arguments) {
        launched << (QStringList{program} + arguments).join(QLatin1Char(' '));
        return true;
    };
    root = std::make_unique<AppRoot>(*app, *servers, [this] { ++integrationStarts; }, options);
    return *root;
}

void ScreensFixture::scriptSignIn(const QByteArray& privateKey) {
    authority.enqueue("POST", "/cap/users/partner/login", ScriptedReply::json(200, loginReply()));
    authority.enqueue("GET", "/cap/users/partner/get-key-paire",
                      ScriptedReply::json(200, R"({"response":{"privateKey":")" + privateKey + R"("}})"));
}

void ScreensFixture::offerUpdate(const QByteArray& version, const QByteArray& installer, bool tamper) {
    const QByteArray signature = signer.signBase64(installer);
    updates.enqueue("GET", "/version.json",
                    ScriptedReply::json(200, R"({"version":")" + version + R"(","description":["Fixes"],"signature":")" +
                                                 signature + R"("})"));
    QByteArray served = installer;
    if (tamper) served[0] = char(served[0] ^ 1);
    ScriptedReply reply;
    reply.headers = {{"Content-Type", "application/octet-stream"}};
    reply.body = served;
    updates.enqueue("GET", "/TUVEK+Sever+Setup.exe", reply);
}

}  // namespace tuvek::testing
