#pragma once

// The update check: a small manifest on the update location names the latest
// version; when it is newer than the one built in, the installer is downloaded
// to the Downloads folder and, once its Ed25519 signature verifies against the
// build's public key, started with fixed arguments and left running.

#include "runtime/clock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tuvek {

struct BuildSettings;
class HttpClient;

// A version as the manifest carries it: 1 to 3 dot-separated numbers (a
// missing minor or patch is 0), then optionally "-" and a pre-release of
// dot-separated non-empty identifiers of [0-9A-Za-z-], then optionally "+"
// and build metadata of the same characters.
struct SemVer {
    QString major, minor, patch;  // decimal digits without leading zeros ("0" for zero)
    QStringList preRelease;       // empty: a release
    QString build;                // ignored by comparisons
};

std::optional<SemVer> parseSemVer(const QString& text);

// Precedence of Semantic Versioning 2.0.0: negative, 0 or positive as a is
// lower than, equal to or higher than b. Numbers of any length compare by value.
int compareSemVer(const SemVer& a, const SemVer& b);

struct UpdateSettings {
    QUrl manifestUrl;
    QUrl installerUrl;
    QString currentVersion;  // the running app's version
    QString publicKey;       // Ed25519: PEM or 64 hex digits; empty: nothing is ever started
    QString downloadsDir;

    // TUVEK_UPDATE_MANIFEST_URL, TUVEK_UPDATE_INSTALLER_URL, TUVEK_APP_VERSION, TUVEK_UPDATE_PUBLIC_KEY.
    static UpdateSettings fromBuild(const BuildSettings& settings, QString downloadsDir);
};

// Whether the installer's bytes carry a valid signature.
enum class InstallerCheck { authentic, noKey, badKey, badSignature };

// Verifies a detached Ed25519 signature (Base64 of its 64 bytes) over the
// installer's bytes. Never throws.
InstallerCheck verifyInstaller(const QByteArray& installer, const QByteArray& signatureBase64,
                               const QString& publicKey);

// Starts a program directly (no shell) and leaves it running; true once started.
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
Launcher detachedLauncher();

enum class UpdateOutcome { started, downloadFailed, notVerified, startFailed };

// What the home frame offers: set only when the check's answer holds
// "shouldUpdate": true (the boolean). `version` is the answer's "version" as
// text; `signature` the manifest's signature member, when there is one.
struct UpdateOffer {
    QString version;
    QByteArray signature;
};
std::optional<UpdateOffer> updateOffer(const QString& answer);

class CheckForUpdate {
public:
    // The manifest member that carries the installer's signature.
    static constexpr const char* kSignatureKey = "signature";

    // `http` and `clock` must outlive every task of this object.
    CheckForUpdate(HttpClient& http, const Clock& clock, UpdateSettings settings);

    // The answer as JSON text: the manifest with "shouldUpdate": true when its
    // version is newer than the running one, else the default answer
    // {"version": <running>, "description": [], "shouldUpdate": "false"}. Never throws.
    QCoro::Task<QString> check();

    // Downloads the installer into the Downloads folder; the full path, or ""
    // when the answer was not 200 or fetching or writing failed. Never throws.
    QCoro::Task<QString> download();

    // download(), then the signature check of the file, then the start with
    // "-t", "-l", "1000". A file that fails the check is removed and never
    // started. Never throws.
    QCoro::Task<UpdateOutcome> downloadAndStart(QByteArray signatureBase64, Launcher launcher);

    // "update_<day of month>_<millisecond>.exe", each from its own clock reading.
    QString installerFileName() const;

    static QString defaultAnswer(const QString& currentVersion);

    const UpdateSettings& settings() const { return settings_; }

private:
    HttpClient& http_;
    const Clock& clock_;
    UpdateSettings settings_;
};

}  // namespace tuvek
