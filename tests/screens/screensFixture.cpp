/*
 * Builds the surroundings a screen test runs in: servers over the context's store and invoice
 * queue, and an AppRoot made from the context, those servers and the engine. Since the root is
 * made last, it goes first whenever something is replaced or torn down, and the servers go before
 * the context. The root's callbacks are lambdas that write to the fixture's own members, where a
 * test reads what happened.
 */
#include "screensFixture.h"

#include "pages/mainWindow.h"

#include <QDir>
#include <QWidget>

namespace tuvek::testing {

void ScreensFixture::SetUp() {
    AppFixture::SetUp();
    makeServers();
}

void ScreensFixture::makeServers() {
    ApiServerProvider::Options options;
    options.restPort = 0;
    options.grpcPort = 0;
    options.console = [](std::string_view) {};
    servers = std::make_unique<ApiServerProvider>(app->store(), app->invoiceQueue(), options);
}

void ScreensFixture::remakeWithBridge(const QString& program) {
    // Both objects were made from the context that makeApp() is about to replace, so they go
    // before it does.
    root.reset();
    servers.reset();
    ASSERT_TRUE(makeApp(program).isEmpty());
    makeServers();
}

void ScreensFixture::TearDown() {
    root.reset();
    // Null when remakeWithBridge() stopped at its assertion, after dropping the old servers.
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
        // Reports a successful start although nothing is run.
        return true;
    };
    options.dialogs = dialogs;
    root = std::make_unique<AppRoot>(*app, *servers, engine, options);
    return *root;
}

void ScreensFixture::offerUpdate(const QByteArray& version, const QByteArray& installer, bool tamper) {
    const QByteArray signature = signer.signBase64(installer);
    updates.enqueue("GET", "/version.json",
                    ScriptedReply::json(200, R"({"version":")" + version + R"(","description":["Fixes"],"signature":")" +
                                                 signature + R"("})"));
    QByteArray served = installer;
    // The signature above covers the untouched bytes, so one flipped bit is enough to break the
    // match. Needs a non-empty installer.
    if (tamper) served[0] = char(served[0] ^ 1);
    ScriptedReply reply;
    reply.headers = {{"Content-Type", "application/octet-stream"}};
    reply.body = served;
    updates.enqueue("GET", "/TUVEK+Sever+Setup.exe", reply);
}

}  // namespace tuvek::testing
