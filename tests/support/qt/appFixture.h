#pragma once

// An AppContext over a temporary home, a fixed clock, a fake network and a
// fake authority on loopback: the fixture of the core's tests.

#include "platform/protector.h"
#include "runtime/clock.h"
#include "states/appContext.h"
#include "support/qt/fakeHttpServer.h"
#include "support/qt/fakeNetwork.h"
#include "support/qt/manualTimer.h"
#include "support/qt/testHome.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace tuvek::testing {

class FixedClock final : public Clock {
public:
    store::DateTime t{1'706'691'600'123'456, false};  // 2024-01-31 10:00:00.123456 at UTC+1
    store::DateTime now() const override { return t; }
};

// The sign-in reply of the fake authority for the fixture's MAC address.
QByteArray loginReply(const QByteArray& officeName = "Head Office");

class AppFixture : public ::testing::Test {
protected:
    // Both environments point at the fake authority; the access keys differ.
    static constexpr const char* kSandboxKey = "5a5a5a5a5a5a5a5a5a5a5a5a";
    static constexpr const char* kProductionKey = "0123456789abcdef01234567";

    void SetUp() override;
    void TearDown() override;
    // Makes the context (with `bridgeProgram` as its bridge, nothing is
    // started) and opens the boxes; returns the failures.
    QStringList makeApp(QString bridgeProgram = {});
    // The same without opening a box.
    void makeContext(QString bridgeProgram = {});

    // Stores the environment choice and a signed-in user with this token.
    void signIn(const std::string& token = "tok-123", const std::string& objectID = "obj-9");
    // The authority answers the next sign-in and key fetch.
    void scriptSignIn(const QByteArray& privateKey = "PRIVATE-KEY-XYZ");
    // How many replies to `path` the app's network has handed to their
    // readers from now on: a late answer counts once it has been read.
    std::shared_ptr<int> countAnswers(const QByteArray& path);

    TestHome home;
    FakeHttpServer authority;
    FakeHttpServer bridge;  // answers where the app's bridge would
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    std::shared_ptr<FakeNetInfo> netInfo = std::make_shared<FakeNetInfo>();
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    std::shared_ptr<platform::AesGcmProtector> protector;
    std::shared_ptr<store::FileSystem> fileSystem;  // the box files' layer; null: the disk
    // Handed to the context; makeApp points both environments at `authority`.
    BuildSettings settings = BuildSettings::builtIn();
    // The periodic services' timers by service ("probe", "live check"), made
    // as the context asks for them; the test fires them.
    std::map<std::string, ManualPeriodicTimer*, std::less<>> timers;
    std::unique_ptr<AppContext> app;
};

}  // namespace tuvek::testing
