#include "models/requestLogModal.h"
#include "models/userAuth.h"
#include "runtime/buildSettings.h"
#include "services/authorityClient.h"
#include "services/logs.h"
#include "services/requestLog.h"
#include "states/envState.h"
#include "states/liveCheck.h"
#include "states/userStateProvider.h"
#include "store/crc32.h"
#include "store/store.h"
#include "support/qt/appFixture.h"

#include <QFile>
#include <QTest>

namespace tuvek::testing {
namespace {

using StartupTest = AppFixture;

// The environment is read once, when the value is made: a variable set
// afterwards changes nothing, and an empty one keeps the configured value.
TEST(BuildSettingsValue, TheEnvironmentIsReadOnceAndOverridesOnlyWhenNotEmpty) {
    const BuildSettings builtIn = BuildSettings::builtIn();
    qputenv("TUVEK_PROBE_HOST", "probe.example.test");
    qputenv("TUVEK_BRIDGE_PORT", "");
    const BuildSettings read = BuildSettings::fromEnvironment();
    qputenv("TUVEK_PROBE_HOST", "later.example.test");
    EXPECT_EQ(read.get("TUVEK_PROBE_HOST"), "probe.example.test");
    EXPECT_EQ(read.get("TUVEK_BRIDGE_PORT"), builtIn.get("TUVEK_BRIDGE_PORT"));
    EXPECT_EQ(BuildSettings::builtIn().get("TUVEK_PROBE_HOST"), builtIn.get("TUVEK_PROBE_HOST"));
    qunsetenv("TUVEK_PROBE_HOST");
    qunsetenv("TUVEK_BRIDGE_PORT");
    EXPECT_NE(builtIn.get("TUVEK_PROBE_HOST"), "probe.example.test");
}

TEST(BuildSettingsValue, UnknownNamesThrowAndPeriodsFallBack) {
    BuildSettings s = BuildSettings::builtIn();
    EXPECT_THROW((void)s.get("TUVEK_NO_SUCH_SETTING"), std::logic_error);
    EXPECT_THROW(s.set("TUVEK_NO_SUCH_SETTING", "1"), std::logic_error);
    const std::tuple<const char*, int> cases[] = {{"30", 30}, {"0", 1}, {"-5", 1}, {"soon", 15}, {"", 15}};
    for (const auto& [text, seconds] : cases) {
        SCOPED_TRACE(text);
        s.set("TUVEK_PROBE_SECONDS", text);
        EXPECT_EQ(s.seconds("TUVEK_PROBE_SECONDS", 15), seconds);
    }
}

TEST_F(StartupTest, FirstScreenNeedsAUserWithAToken) {
    EXPECT_FALSE(app->hasSignedInUser());
    signIn("");
    EXPECT_FALSE(app->hasSignedInUser());
    signIn("tok");
    EXPECT_TRUE(app->hasSignedInUser());
}

TEST_F(StartupTest, RequestLogIsClearedOnlyPastThirtyMiB) {
    auto& box = app->store().box("RequestLog");
    box.add(store::Value(std::make_shared<RequestLogModal>()));
    for (qint64 size : {RequestLog::kClearAbove, RequestLog::kClearAbove + 1}) {
        SCOPED_TRACE(size);
        QFile(QString::fromStdString(box.path())).resize(size);  // sparse, behind the store's back
        app->requestLog().clearIfLarge();
        EXPECT_EQ(box.isEmpty(), size > RequestLog::kClearAbove);
    }
}

TEST_F(StartupTest, EnvironmentNames) {
    EXPECT_THROW(app->env().getURL(), NoEnvironmentError);
    struct Case {
        const char* stored;
        const char* name;
        const char* key;
    };
    const Case cases[] = {{"Production", "Production", kProductionKey},
                          {"SandBox", "SandBox", kSandboxKey},
                          {"Sandbox", "default", kProductionKey},
                          {"", "default", kProductionKey}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        app->env().addENV(QString::fromLatin1(c.stored));
        const EnvConfig env = app->env().getURL();
        EXPECT_EQ(env.environmentName, QString::fromLatin1(c.name));
        EXPECT_EQ(env.apiKey, QString::fromLatin1(c.key));
        EXPECT_EQ(env.baseUrl, authority.baseUrl());
    }
}

TEST_F(StartupTest, BoxThatCannotOpenDoesNotStopTheOthers) {
    app.reset();
    // A frame with a good checksum but an unassigned type byte: "user" cannot open.
    QByteArray frame = QByteArray::fromHex("0c0000000101780d");
    const std::uint32_t crc =
        store::crc32(reinterpret_cast<const std::uint8_t*>(frame.constData()), static_cast<std::size_t>(frame.size()));
    for (int i = 0; i < 4; ++i) frame.append(static_cast<char>(crc >> (8 * i)));
    const QString userBox = home.path() + QStringLiteral("/data/user.hive");
    {
        QFile f(userBox);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(frame);
    }
    const QStringList failures = makeApp();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("user: Cannot read, unknown typeId: 13.")));
    for (const char* name : {"invoice", "THIRD_PARTY_CONFIG_STORE", "RequestLog", "SemperPOSInvoice", "errors"})
        EXPECT_TRUE(app->store().isOpen(name)) << name;
    EXPECT_FALSE(app->store().isOpen("user"));
    const auto* entry = app->store().box("errors").get(0)->getIf<std::string>();
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->find("Record Store Initialization Error ::\nStackTrace : user: Cannot read"), std::string::npos);
    QFile f(userBox);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), frame);  // never deleted or cut
}

}  // namespace
}  // namespace tuvek::testing
