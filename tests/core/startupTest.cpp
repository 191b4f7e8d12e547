/*
 * Checks what happens before the first screen: reading the build settings, deciding whether a user
 * is signed in, trimming the request log, resolving the environment and opening the boxes. The
 * settings tests need no application but change the process environment, so they put it back
 * before they end. The others use the fixture's application, and the last one closes it, damages a
 * box file and starts it again to see which boxes still open.
 */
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
    // Taken before the variables are set, as the reference for the empty variable and for the
    // later check that builtIn ignores the environment.
    const BuildSettings builtIn = BuildSettings::builtIn();
    qputenv("TUVEK_PROBE_HOST", "probe.example.test");
    qputenv("TUVEK_BRIDGE_PORT", "");
    const BuildSettings read = BuildSettings::fromEnvironment();
    qputenv("TUVEK_PROBE_HOST", "later.example.test");
    EXPECT_EQ(read.probeHost, "probe.example.test");
    EXPECT_EQ(read.bridgePort, builtIn.bridgePort);
    EXPECT_EQ(BuildSettings::builtIn().probeHost, builtIn.probeHost);
    // The environment belongs to the whole process, so values left behind would reach tests that
    // run later.
    qunsetenv("TUVEK_PROBE_HOST");
    qunsetenv("TUVEK_BRIDGE_PORT");
    // Guards the test itself: if the built-in host were already the probe value, the override
    // above would prove nothing.
    EXPECT_NE(builtIn.probeHost, "probe.example.test");
}

// The generated table: each setting's variable reaches its own member and no other.
TEST(BuildSettingsValue, EachVariableSetsItsOwnMember) {
    // The comparison starts from the environment, not from the built-in values, so the test also
    // holds on a machine where some of these variables are set.
    const BuildSettings before = BuildSettings::fromEnvironment();
    for (const BuildSettings::Field& field : BuildSettings::fields()) {
        SCOPED_TRACE(std::string(field.name));
        // qputenv needs a zero-terminated name. The copy made from pointer and length provides
        // one, whatever follows the name in memory.
        const QByteArray name(field.name.data(), qsizetype(field.name.size()));
        const QByteArray old = qgetenv(name.constData());
        qputenv(name.constData(), "set.example.test");
        const BuildSettings read = BuildSettings::fromEnvironment();
        // Restored before the expectations, so a failing member does not leave the variable
        // changed for the next field.
        if (old.isEmpty())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), old);
        for (const BuildSettings::Field& other : BuildSettings::fields())
            EXPECT_EQ(read.*other.member, other.member == field.member ? "set.example.test" : before.*other.member)
                << other.name;
    }
}

TEST(BuildSettingsValue, PeriodsFallBack) {
    // A number below one is raised to 1, so 0 and -5 both give one second. Text that is no number,
    // or is empty, gives the fallback of 15.
    const std::tuple<const char*, int> cases[] = {{"30", 30}, {"0", 1}, {"-5", 1}, {"soon", 15}, {"", 15}};
    for (const auto& [text, seconds] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(BuildSettings::seconds(text, 15), seconds);
    }
}

TEST_F(StartupTest, FirstScreenNeedsAUserWithAToken) {
    EXPECT_FALSE(app->hasSignedInUser());
    // A stored user is not enough: with an empty token nobody counts as signed in.
    signIn("");
    EXPECT_FALSE(app->hasSignedInUser());
    signIn("tok");
    EXPECT_TRUE(app->hasSignedInUser());
}

TEST_F(StartupTest, RequestLogIsClearedOnlyPastThirtyMiB) {
    auto& box = app->store().box("RequestLog");
    box.add(store::Value(std::make_shared<RequestLogModal>()));
    // The order matters. At exactly the limit the record must survive, and the second pass, one
    // byte larger, needs that same record to show that it is cleared.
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
    // Names match by exact case, so "Sandbox" is not "SandBox" and falls to the default with the
    // production key. A stored empty name does the same, whereas no stored name at all throws, as
    // checked above.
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
    // The application is closed first, so that the box file can be replaced while no store has it
    // open.
    app.reset();
    // A frame with a good checksum but an unassigned type byte: "user" cannot open.
    QByteArray frame = QByteArray::fromHex("0c0000000101780d");
    const std::uint32_t crc =
        store::crc32(reinterpret_cast<const std::uint8_t*>(frame.constData()), static_cast<std::size_t>(frame.size()));
    // The checksum is appended with its lowest byte first, by shifts of 0, 8, 16 and 24 bits.
    for (int i = 0; i < 4; ++i) frame.append(static_cast<char>(crc >> (8 * i)));
    const QString userBox = home.path() + QStringLiteral("/data/user.hive");
    {
        // The inner block closes the file, which flushes the frame to disk before makeApp opens
        // the box.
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
    // The errors box opens although "user" did not, and the failure is recorded there as well as
    // in the returned list.
    const auto* entry = app->store().box("errors").get(0)->getIf<std::string>();
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->find("Record Store Initialization Error ::\nStackTrace : user: Cannot read"), std::string::npos);
    QFile f(userBox);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), frame);  // never deleted or cut
}

}  // namespace
}  // namespace tuvek::testing
