#pragma once

// The screens on a temporary home: the core's AppContext with a fake
// authority, real intake servers on free ports, a fake update host, and an
// AppRoot whose tray, quit and installer start are recorded.

#include "api_server/apiServerProvider.h"
#include "integration/engine/bridgeClient.h"
#include "integration/engine/integrationEngine.h"
#include "pages/appRoot.h"
#include "signingKey.h"
#include "support/qt/appFixture.h"
#include "support/qt/eventually.h"

#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

namespace tuvek::testing {

// Updates from `host` (manifest and installer) signed by `signer`, over a
// running 0.1.0, downloaded into the Downloads folder of `homePath`.
UpdateSettings fakeUpdateSettings(const FakeHttpServer& host, const SigningKey& signer, const QString& homePath);

// The engine as the screens reach it: counts the home frame's starts and
// hands every call on to `real` when one is set. Without one nothing is
// scheduled, and the connection test goes to `bridge()`.
class ScreensEngine final : public IntegrationControl {
public:
    ScreensEngine(int& starts, std::function<std::string()> bridge)
        : starts_(starts), bridge_(std::move(bridge)) {}
    bool start() override {
        ++starts_;
        return real && real->start();
    }
    bool restart() override { return real && real->restart(); }
    void stopSchedule() override {
        if (real) real->stopSchedule();
    }
    std::string bridgeAddress() const override { return real ? real->bridgeAddress() : bridge_(); }
    std::int64_t lookBackMicros() const override { return real ? real->lookBackMicros() : 0; }

    IntegrationControl* real = nullptr;

private:
    int& starts_;
    std::function<std::string()> bridge_;
};

class ScreensFixture : public AppFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the context again with `program` as its bridge (nothing is started).
    void remakeWithBridge(const QString& program);
    void makeServers();

    // An AppRoot over the fixture; start() not yet called.
    AppRoot& makeRoot(bool trayAvailable = true);
    UpdateSettings updateSettings() const;

    // The update host offers `version`; the installer is `installer`, signed
    // (correctly unless `tamper`) in the manifest.
    void offerUpdate(const QByteArray& version, const QByteArray& installer, bool tamper = false);

    // Waits (running the event loop) until `done` holds; fails only as a hang.
    template <class F>
    static ::testing::AssertionResult waitFor(F done) {
        return eventually(done);
    }

    std::unique_ptr<ApiServerProvider> servers;
    int integrationStarts = 0;
    ScreensEngine engine{integrationStarts, [this] { return bridgeAddress(app->options().bridgePort.toStdString()); }};
    std::unique_ptr<AppRoot> root;
    std::shared_ptr<Dialogs> dialogs;  // for the next makeRoot(); null: real dialogs
    FakeHttpServer updates;
    SigningKey signer;
    QStringList launched;  // "program arg arg arg" per installer start
    int quitCalls = 0;
};

}  // namespace tuvek::testing
