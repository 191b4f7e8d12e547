// The update check: version precedence, the manifest answers, the download and
// the start of a verified installer only.

#include "screensFixture.h"
#include "services/checkUpdate.h"
#include "services/httpClient.h"
#include "signingKey.h"
#include "support/qt/appFixture.h"
#include "support/qt/fakeHttpServer.h"
#include "support/qt/testHome.h"
#include "text/isoTime.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace tuvek {
namespace {

using testing::FakeHttpServer;
using testing::ScriptedReply;
using testing::SigningKey;

// A text that does not parse is reported without stopping the test, and a default SemVer goes back
// so the comparison in progress still runs. ADD_FAILURE fits here because the fatal gtest macros
// need a function returning void.
SemVer parsed(const char* text) {
    const auto v = parseSemVer(QString::fromLatin1(text));
    if (!v) ADD_FAILURE() << "does not parse: " << text;
    return v.value_or(SemVer{});
}

TEST(SemVerTest, PrecedenceFollowsTheChainOfTheStandard) {
    // The entries are in rising order, so an entry's index is its rank. "1.0.0-beta.2" stands
    // before "1.0.0-beta.11" because numeric identifiers compare as numbers; compared as text, 11
    // would come first. The last major number is too large for a 64-bit integer, so a comparison
    // that converts to one would overflow here.
    const char* chain[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "2.0.0",      "2.1.0",
                           "2.1.1",         "10.0.0",       "99999999999999999999999.0.0"};
    for (std::size_t i = 0; i < std::size(chain); ++i) {
        for (std::size_t j = 0; j < std::size(chain); ++j) {
            SCOPED_TRACE(std::string(chain[i]) + " vs " + chain[j]);
            // Pairs are compared in both directions and each entry with itself, so a comparison
            // that is not antisymmetric fails too. The result must be exactly -1, 0 or 1, not just
            // a value of the right sign.
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(compareSemVer(parsed(chain[i]), parsed(chain[j])), expected);
        }
    }
}

// Missing parts count as zero ("0.2" equals "0.2.0"), leading zeros are dropped even in a
// pre-release identifier ("1.0.0-01" equals "1.0.0-1"), and whatever follows "+" has no weight. A
// number ranks below a word, and a further hyphen belongs to the identifier, so "a-b" is one
// longer identifier that ranks above "a".
TEST(SemVerTest, ShortFormsLeadingZerosAndBuildMetadata) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"0.2", "0.2.0", 0},          {"1", "1.0.0", 0},        {"0.1.0+7", "0.1.0", 0},
        {"0.1.0+7", "0.1.0+8", 0},    {"01.002.0", "1.2.0", 0}, {"1.0.0-01", "1.0.0-1", 0},
        {"1.0.0-1", "1.0.0-a", -1},   {"1.0.0-a-b", "1.0.0-a", 1}, {"0.1.0-beta", "0.1.0", -1},
        {"1.0.0-B", "1.0.0-a", -1},  // identifiers compare by their characters (ASCII)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compareSemVer(parsed(c.a), parsed(c.b)), c.expected);
    }
}

TEST(SemVerTest, TextsOutsideTheGrammarDoNotParse) {
    // Short forms are accepted elsewhere, but an empty part is not: "1." and "1..2" fail, as do a
    // fourth number and a second "+". Blanks at either end are not trimmed, so a caller has to
    // pass the bare version text.
    for (const char* text : {"", "v0.2.0", "null", "1.2.3.4", "1..2", "1.", ".1", "1.0.0-", "1.0.0-a..b", "1.0.0-a.",
                             "1.0.0+", "1.0.0-a+b+c", "1.0.0-a_b", " 1.0.0", "1.0.0 ", "1.0.x"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseSemVer(QString::fromLatin1(text)).has_value());
    }
}

// Each test gets its own temporary home, scripted host and key, and the settings tie the three
// together. A test queues a reply on the host first, then runs the check or the download against
// it.
class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateSettings settings() const { return testing::fakeUpdateSettings(host, key, home.path()); }
    // Every call builds a new object from the current settings, so one test can run many checks
    // without carrying anything over in the updater itself.
    CheckForUpdate updater() { return CheckForUpdate(http, clock, settings()); }

    testing::TestHome home;
    FakeHttpServer host;
    QNetworkAccessManager manager;
    // Members are initialised in declaration order, so the manager must stay above the client that
    // is built from it.
    HttpClient http{manager};
    testing::FixedClock clock;
    SigningKey key;
};

TEST_F(UpdateCheckTest, TheAnswerOffersOnlyANewerVersion) {
    // The default answer names the running version and carries "false" as a string, while an offer
    // carries the boolean true. The texts are compared character by character, so the order of the
    // fields counts as well.
    const QString fallback = QStringLiteral(R"({"version":"0.1.0","description":[],"shouldUpdate":"false"})");
    struct Case {
        int status;
        const char* body;
        const char* answer;  // nullptr: the default answer
    } cases[] = {
        {200, R"({"version":"0.1.0","description":["a"],"shouldUpdate":true})", nullptr},
        {200, R"({"version":"0.1.1","description":["a","b"],"shouldUpdate":false,"extra":{"k":1}})",
         R"({"version":"0.1.1","description":["a","b"],"shouldUpdate":true,"extra":{"k":1}})"},
        {200, R"({"description":[],"version":"0.2"})", R"({"description":[],"version":"0.2","shouldUpdate":true})"},
        {200, R"({"version":"0.1.0-beta"})", nullptr},
        {200, R"({"version":"0.1.0+7"})", nullptr},
        {200, R"({"version":"0.0.9","shouldUpdate":true})", nullptr},
        {200, R"({"version":"v0.2.0"})", nullptr},
        {200, R"({})", nullptr},
        {200, R"({"version":null})", nullptr},
        {200, R"([{"version":"9.0.0"}])", nullptr},
        {200, R"("9.0.0")", nullptr},
        {200, "not json", nullptr},
        {404, R"({"version":"9.0.0"})", nullptr},
        {500, R"({"version":"9.0.0"})", nullptr},
    };
    // Each round queues one reply and uses it up with one check. In an offer the manifest's own
    // fields keep their order: an existing shouldUpdate is overwritten in place, as in the 0.1.1
    // case, and a missing one is appended at the end, as in the 0.2 case. Unknown fields such as
    // "extra" pass through.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        host.enqueue("GET", "/version.json", ScriptedReply::json(c.status, c.body));
        const QString answer = testing::run(updater().check());
        EXPECT_EQ(answer, c.answer ? QString::fromLatin1(c.answer) : fallback);
        const auto offer = updateOffer(answer);
        EXPECT_EQ(offer.has_value(), c.answer != nullptr);
    }
    // The manifest is fetched without extra headers.
    const auto request = host.requestsTo("/version.json").first();
    EXPECT_TRUE(request.header("Authorization").isEmpty());
}

TEST_F(UpdateCheckTest, NoAnswerAndAddressesOtherThanHttpGiveTheDefault) {
    UpdateSettings s = settings();
    // This relies on nothing listening on port 1 of the local machine, so the request fails
    // without any HTTP answer.
    s.manifestUrl = QUrl(QStringLiteral("http://127.0.0.1:1/version.json"));
    EXPECT_FALSE(updateOffer(testing::run(CheckForUpdate(http, clock, s).check())));
    s.manifestUrl = QUrl::fromLocalFile(home.path() + QStringLiteral("/version.json"));
    // The file really exists and names a newer version. If the check read local files, it would
    // make an offer, so the missing offer comes from the kind of address and not from a missing
    // manifest.
    QFile manifest(s.manifestUrl.toLocalFile());
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"version":"9.0.0"})");
    manifest.close();
    EXPECT_FALSE(updateOffer(testing::run(CheckForUpdate(http, clock, s).check())));
}

TEST_F(UpdateCheckTest, TheRunningVersionComesFromTheBuild) {
    // An installed 0.2.0 must not offer 0.2.0 again.
    BuildSettings build = BuildSettings::builtIn();
    build.appVersion = "0.2.0";
    UpdateSettings s = UpdateSettings::fromBuild(build, settings().downloadsDir);
    EXPECT_EQ(s.currentVersion, QStringLiteral("0.2.0"));
    // Only the address is redirected to the scripted host; the running version still comes from
    // the build settings, which is what the two checks below compare against.
    s.manifestUrl = settings().manifestUrl;
    host.enqueue("GET", "/version.json", ScriptedReply::json(200, R"({"version":"0.2.0"})"));
    EXPECT_EQ(testing::run(CheckForUpdate(http, clock, s).check()),
              QStringLiteral(R"({"version":"0.2.0","description":[],"shouldUpdate":"false"})"));
    host.enqueue("GET", "/version.json", ScriptedReply::json(200, R"({"version":"0.2.1"})"));
    EXPECT_TRUE(updateOffer(testing::run(CheckForUpdate(http, clock, s).check())));
}

// The string "true" and the number 1 are both refused, even with a newer version beside them. The
// signature is handed on as the text found in the manifest, still encoded.
TEST_F(UpdateCheckTest, OnlyTheBooleanTrueIsAnOffer) {
    EXPECT_FALSE(updateOffer(QStringLiteral(R"({"version":"9.0.0","shouldUpdate":"true"})")));
    EXPECT_FALSE(updateOffer(QStringLiteral(R"({"version":"9.0.0","shouldUpdate":1})")));
    const auto offer = updateOffer(QStringLiteral(R"({"version":"9.0.0","shouldUpdate":true,"signature":"c2ln"})"));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, QStringLiteral("9.0.0"));
    EXPECT_EQ(offer->signature, QByteArray("c2ln"));
}

TEST_F(UpdateCheckTest, TheInstallerIsNamedByDayAndMillisecond) {
    // The clock counts microseconds and the name takes whole milliseconds: 42'999 gives 42, cut
    // off and not rounded to 43. The day is written without a leading zero.
    clock.t = *fromCivil(CivilTime{2024, 3, 5, 10, 0, 0, 42'999}, false);
    EXPECT_EQ(updater().installerFileName(), QStringLiteral("update_5_42.exe"));
    clock.t = *fromCivil(CivilTime{2024, 12, 31, 23, 59, 59, 999'000}, false);
    EXPECT_EQ(updater().installerFileName(), QStringLiteral("update_31_999.exe"));
}

TEST_F(UpdateCheckTest, OnlyA200IsDownloadedAndRedirectsAreFollowed) {
    // The file name depends on the clock, so fixing the time first makes the target path known
    // before the download runs.
    clock.t = *fromCivil(CivilTime{2024, 3, 5, 10, 0, 0, 42'000}, false);
    const QString expectedPath = QDir(settings().downloadsDir).filePath(QStringLiteral("update_5_42.exe"));
    struct Case {
        int status;
        bool redirect;
        bool saved;
    } cases[] = {{200, false, true}, {302, true, true}, {206, false, false}, {304, false, false}, {404, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // All rounds share one path. Without the removal, the file saved by the 200 round would
        // still be there when the 206 round expects none.
        QFile::remove(expectedPath);
        ScriptedReply reply;
        reply.status = c.status;
        reply.reason = "X";
        reply.body = "MZ installer bytes";
        if (c.redirect) {
            reply.headers = {{"Location", "/elsewhere/setup.exe"}};
            // With an empty body on the redirect itself, the expected bytes can only have come
            // from the address it points to.
            reply.body.clear();
            ScriptedReply target;
            target.body = "MZ installer bytes";
            host.enqueue("GET", "/elsewhere/setup.exe", target);
        }
        host.enqueue("GET", "/TUVEK+Sever+Setup.exe", reply);
        const QString path = testing::run(updater().download());
        // A download that is not saved yields an empty path, and no file may be left under the
        // expected name.
        EXPECT_EQ(path, c.saved ? expectedPath : QString());
        QFile file(expectedPath);
        EXPECT_EQ(file.exists(), c.saved);
        if (c.saved && file.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(file.readAll(), QByteArray("MZ installer bytes"));
        }
    }
}

TEST_F(UpdateCheckTest, OnlyAnInstallerWithAValidSignatureIsStarted) {
    const QByteArray installer = "MZ the real installer";
    const QByteArray goodSignature = key.signBase64(installer);
    // A second key pair signs the same bytes, so this signature is well formed and fails only
    // because it belongs to another key.
    SigningKey otherKey;
    // Each refused row spoils one input and leaves the rest valid; "tampered" changes just the
    // case of the last letter. The launcher would succeed in those rows, so a wrongly started
    // installer shows up in both the outcome and the recorded commands.
    struct Case {
        const char* name;
        QByteArray served;
        QByteArray signature;
        QString publicKey;
        bool launcherStarts;
        UpdateOutcome outcome;
    } cases[] = {
        {"genuine, hex key", installer, goodSignature, key.publicHex(), true, UpdateOutcome::started},
        {"genuine, PEM key", installer, goodSignature, key.publicPem(), true, UpdateOutcome::started},
        {"tampered", "MZ the real installeR", goodSignature, key.publicHex(), true, UpdateOutcome::notVerified},
        {"other signer", installer, otherKey.signBase64(installer), key.publicHex(), true, UpdateOutcome::notVerified},
        {"no signature", installer, QByteArray(), key.publicHex(), true, UpdateOutcome::notVerified},
        {"signature not Base64", installer, "!!", key.publicHex(), true, UpdateOutcome::notVerified},
        {"no key built in", installer, goodSignature, QString(), true, UpdateOutcome::notVerified},
        {"key not Ed25519", installer, goodSignature, QStringLiteral("abcd"), true, UpdateOutcome::notVerified},
        {"start fails", installer, goodSignature, key.publicHex(), false, UpdateOutcome::startFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReply reply;
        reply.body = c.served;
        host.enqueue("GET", "/TUVEK+Sever+Setup.exe", reply);
        UpdateSettings s = settings();
        s.publicKey = c.publicKey;
        CheckForUpdate check(http, clock, s);
        QStringList started;
        // Stands in for the process start: it records the command line and returns the scripted
        // result, so nothing is really run.
        auto launcher = [&](const QString& program, const QStringList& arguments) {
            started << (QStringList{program} + arguments).join(QLatin1Char(' '));
            return c.launcherStarts;
        };
        const UpdateOutcome outcome = testing::run(check.downloadAndStart(c.signature, launcher));
        EXPECT_EQ(int(outcome), int(c.outcome));
        // The name can be asked for again after the download because the fixed clock has not
        // moved. It is also the same in every round.
        const QString path = QDir(s.downloadsDir).filePath(check.installerFileName());
        // A refused installer must be removed from disk as well as not started. The genuine rows
        // before leave a file at this very path, so its absence shows that it was deleted.
        if (c.outcome == UpdateOutcome::notVerified) {
            EXPECT_TRUE(started.isEmpty());
            EXPECT_FALSE(QFile::exists(path));
        } else {
            // One start attempt is expected even when the launcher reports failure, and the file
            // then stays in place. The size is asserted first because first() needs a non-empty
            // list.
            ASSERT_EQ(started.size(), 1);
            EXPECT_EQ(started.first(), path + QStringLiteral(" -t -l 1000"));
            EXPECT_TRUE(QFileInfo(path).isExecutable());
        }
    }
}

TEST_F(UpdateCheckTest, AFailedDownloadStartsNothing) {
    host.enqueue("GET", "/TUVEK+Sever+Setup.exe", ScriptedReply::json(500, "{}"));
    bool called = false;
    // The generic lambda accepts whatever arguments the launcher is given. The expected outcome is
    // downloadFailed and not notVerified, so a failed download is reported as such before any
    // signature matters.
    const UpdateOutcome outcome = testing::run(updater().downloadAndStart(key.signBase64("x"), [&](auto&&...) {
        called = true;
        return true;
    }));
    EXPECT_EQ(int(outcome), int(UpdateOutcome::downloadFailed));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tuvek
