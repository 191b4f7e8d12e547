/*
 * Decides whether a newer version is on offer, then fetches, verifies and starts its installer.
 * check() compares the manifest's version with the running one and answers in JSON text, which
 * updateOffer() turns back into a version and a signature. The caller carries that signature to
 * downloadAndStart(), which starts the file only after verifyInstaller() finds it authentic.
 * Versions are compared as digit strings, so their size has no limit. Failures come back as the
 * default answer, an empty path or an outcome value.
 */
#include "services/checkUpdate.h"

#include "runtime/buildSettings.h"
#include "services/httpClient.h"
#include "text/isoTime.h"
#include "text/outsideJson.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace tuvek {

namespace {

using OrderedJson = nlohmann::ordered_json;

// The last digit is kept even when it is zero: "007" gives "7" and "000" gives "0".
QString withoutLeadingZeros(const QString& digits) {
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits[i] == QLatin1Char('0')) ++i;
    return digits.mid(i);
}

// Only ASCII digits count, since QChar's own digit test also accepts those of other scripts. Empty
// text is not a number.
bool allDigits(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Compares two digit strings by value, whatever their length.
int compareNumbers(const QString& a, const QString& b) {
    const QString x = withoutLeadingZeros(a);
    const QString y = withoutLeadingZeros(b);
    // Without leading zeros the longer number is the larger, so "10" beats "9" although it sorts
    // first as text. At equal length, text order and numeric order agree.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

// QString::compare may return any magnitude; this brings it to -1, 0 or 1.
int sign(int v) { return (v > 0) - (v < 0); }

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// Returns null for text that is neither a PEM Ed25519 key nor 64 hex digits, which verifyInstaller
// reports as badKey.
Pkey readPublicKey(const QString& text) {
    const QByteArray trimmed = text.trimmed().toLatin1();
    if (trimmed.contains("-----BEGIN")) {
        // The BIO reads straight from the array's memory without copying it, so the array has to
        // outlive the BIO.
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(trimmed.constData(), int(trimmed.size())),
                                                      &BIO_free);
        if (!bio) return nullptr;
        Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
        // A PEM block can hold another kind of key, such as RSA, so the type is checked after
        // reading.
        if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
        return key;
    }
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!hex.match(QString::fromLatin1(trimmed)).hasMatch()) return nullptr;
    // 64 hex digits make the 32 bytes of a raw Ed25519 public key.
    const QByteArray raw = QByteArray::fromHex(trimmed);
    return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(raw.constData()),
                                            std::size_t(raw.size())));
}

// The object's "version" as text: a string as it is, "null" when absent or
// null, any other value as JSON.
QString versionOf(const OrderedJson& object) {
    const auto value = object.find("version");
    if (value == object.end() || value->is_null()) return QStringLiteral("null");
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    // A bare JSON number still works as a version: 2 becomes "2", which parseSemVer reads as
    // 2.0.0.
    return QString::fromStdString(value->dump());
}

}  // namespace

// The whole text must match, so a leading "v" or a space gives nullopt. "1.02-beta.1+7" gives
// major 1, minor 2, patch 0, pre-release "beta" and "1", and build 7.
std::optional<SemVer> parseSemVer(const QString& text) {
    static const QRegularExpression grammar(QStringLiteral(
        "^([0-9]+)(?:\\.([0-9]+))?(?:\\.([0-9]+))?(?:-([0-9A-Za-z.-]+))?(?:\\+([0-9A-Za-z.-]+))?$"));
    const QRegularExpressionMatch m = grammar.match(text);
    if (!m.hasMatch()) return std::nullopt;
    SemVer v;
    v.major = withoutLeadingZeros(m.captured(1));
    v.minor = m.captured(2).isEmpty() ? QStringLiteral("0") : withoutLeadingZeros(m.captured(2));
    v.patch = m.captured(3).isEmpty() ? QStringLiteral("0") : withoutLeadingZeros(m.captured(3));
    if (m.hasCaptured(4) && !m.captured(4).isEmpty()) {
        v.preRelease = m.captured(4).split(QLatin1Char('.'));
        // The grammar allows dots side by side, so "1.0-a..b" matches and is refused only here, by
        // its empty middle identifier.
        for (const QString& id : v.preRelease)
            if (id.isEmpty()) return std::nullopt;
    }
    v.build = m.captured(5);
    return v;
}

int compareSemVer(const SemVer& a, const SemVer& b) {
    if (int c = compareNumbers(a.major, b.major)) return sign(c);
    if (int c = compareNumbers(a.minor, b.minor)) return sign(c);
    if (int c = compareNumbers(a.patch, b.patch)) return sign(c);
    // A release ranks above its own pre-releases: 1.0.0 against 1.0.0-rc gives 1 - 0 = 1, and two
    // releases give 0.
    if (a.preRelease.isEmpty() || b.preRelease.isEmpty())
        return int(a.preRelease.isEmpty()) - int(b.preRelease.isEmpty());
    const qsizetype shared = std::min(a.preRelease.size(), b.preRelease.size());
    for (qsizetype i = 0; i < shared; ++i) {
        const QString& x = a.preRelease[i];
        const QString& y = b.preRelease[i];
        // Two numeric identifiers compare by value, so rc.2 is below rc.10. A numeric one ranks
        // below one with letters, so 1.0.0-1 is below 1.0.0-alpha.
        const bool nx = allDigits(x);
        const bool ny = allDigits(y);
        int c = 0;
        if (nx && ny)
            c = compareNumbers(x, y);
        else if (nx != ny)
            c = nx ? -1 : 1;
        else
            c = x.compare(y);  // ASCII order of the identifiers' characters
        if (c) return sign(c);
    }
    // With all shared identifiers equal, the longer list is higher: alpha is below alpha.1.
    return sign(int(a.preRelease.size() - b.preRelease.size()));
}

UpdateSettings UpdateSettings::fromBuild(const BuildSettings& settings, QString downloadsDir) {
    UpdateSettings s;
    s.manifestUrl = QUrl(QString::fromStdString(settings.updateManifestUrl));
    s.installerUrl = QUrl(QString::fromStdString(settings.updateInstallerUrl));
    s.currentVersion = QString::fromStdString(settings.appVersion);
    s.publicKey = QString::fromStdString(settings.updatePublicKey);
    s.downloadsDir = std::move(downloadsDir);
    return s;
}

InstallerCheck verifyInstaller(const QByteArray& installer, const QByteArray& signatureBase64,
                               const QString& publicKey) {
    // Tested first, so that a build without a key is told apart from one whose key cannot be read.
    if (publicKey.trimmed().isEmpty()) return InstallerCheck::noKey;
    const Pkey key = readPublicKey(publicKey);
    if (!key) return InstallerCheck::badKey;
    const auto decoded =
        QByteArray::fromBase64Encoding(signatureBase64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // A stray character fails the decoding instead of being skipped. A missing signature decodes
    // to zero bytes and is refused here too.
    if (!decoded || decoded.decoded.size() != 64) return InstallerCheck::badSignature;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL then requires
    // the whole message in one call, as below.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return InstallerCheck::badSignature;
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
                                    std::size_t(decoded.decoded.size()),
                                    reinterpret_cast<const unsigned char*>(installer.constData()),
                                    std::size_t(installer.size()));
    // OpenSSL returns 1 only for a match, and its error values can be negative, so a plain test
    // for non-zero would not do.
    return ok == 1 ? InstallerCheck::authentic : InstallerCheck::badSignature;
}

Launcher detachedLauncher() {
    return [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
}

std::optional<UpdateOffer> updateOffer(const QString& answer) {
    try {
        const QByteArray bytes = answer.toUtf8();
        const OrderedJson json = parseOutsideJson(std::string_view(bytes.constData(), bytes.size()));
        if (!json.is_object()) return std::nullopt;
        const auto should = json.find("shouldUpdate");
        // The default answer carries "false" as text, not as a boolean, so it fails the type test
        // and gives no offer.
        if (should == json.end() || !should->is_boolean() || !should->get<bool>()) return std::nullopt;
        UpdateOffer offer;
        offer.version = versionOf(json);
        // An offer is still made when the signature is absent or not a string. Its signature then
        // stays empty, and verifyInstaller cannot return authentic for it.
        const auto signature = json.find(CheckForUpdate::kSignatureKey);
        if (signature != json.end() && signature->is_string())
            offer.signature = QByteArray::fromStdString(signature->get<std::string>());
        return offer;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

CheckForUpdate::CheckForUpdate(HttpClient& http, const Clock& clock, UpdateSettings settings)
    : http_(http), clock_(clock), settings_(std::move(settings)) {}

// The ordered JSON type keeps the members as written here; the library's default type would sort
// them by name.
QString CheckForUpdate::defaultAnswer(const QString& currentVersion) {
    OrderedJson answer = {{"version", currentVersion.toStdString()},
                          {"description", OrderedJson::array()},
                          {"shouldUpdate", "false"}};
    return QString::fromStdString(answer.dump());
}

QCoro::Task<QString> CheckForUpdate::check() {
    // Built before the try block so that each way out below, the one after the catch included, can
    // return it.
    const QString fallback = defaultAnswer(settings_.currentVersion);
    try {
        HttpRequest request;
        request.url = settings_.manifestUrl;
        const HttpResponse response = co_await http_.send(std::move(request));
        if (response.status >= 400) {
            qDebug().noquote() << "checkUpdate: status" << response.status;
            co_return fallback;
        }
        OrderedJson manifest = parseOutsideJson(std::string_view(response.body.constData(), response.body.size()));
        if (!manifest.is_object()) co_return fallback;
        const QString offeredText = versionOf(manifest);
        const auto offered = parseSemVer(offeredText);
        const auto current = parseSemVer(settings_.currentVersion);
        // A manifest without a version arrives here as the text "null", which does not parse.
        if (!offered || !current) {
            qDebug().noquote() << "checkUpdate: not a version:" << offeredText;
            co_return fallback;
        }
        // An equal version is no update: 1.2 and 1.2.0 compare as 0, and so do two versions that
        // differ only in build metadata.
        if (compareSemVer(*offered, *current) <= 0) co_return fallback;
        // This replaces whatever value the manifest itself gave the member. The other members, the
        // signature among them, pass through to updateOffer.
        manifest["shouldUpdate"] = true;
        // Invalid UTF-8 is written as the replacement character, where the default handler would
        // throw. The -1 keeps the text on one line.
        co_return QString::fromStdString(manifest.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
    } catch (const std::exception& e) {
        qDebug().noquote() << "checkUpdate:" << e.what();
    }
    co_return fallback;
}

// The numbers are not padded: day 7 and millisecond 45 give update_7_45.exe.
QString CheckForUpdate::installerFileName() const {
    const int day = civilTime(clock_.now()).day;
    const int millisecond = civilTime(clock_.now()).microsecond / 1000;
    return QStringLiteral("update_%1_%2.exe").arg(day).arg(millisecond);
}

QCoro::Task<QString> CheckForUpdate::download() {
    try {
        // QDir takes an empty path as the current directory, so without this test the installer
        // would land there.
        if (settings_.downloadsDir.isEmpty()) co_return QString();
        QDir dir(settings_.downloadsDir);
        if (!dir.mkpath(QStringLiteral("."))) co_return QString();
        const QString path = dir.filePath(installerFileName());
        HttpRequest request;
        request.url = settings_.installerUrl;
        request.timeout = std::chrono::minutes(30);
        const HttpResponse response = co_await http_.send(std::move(request));
        if (response.status != 200) {
            qDebug().noquote() << "download: status" << response.status;
            co_return QString();
        }
        // Written aside and renamed over, so a failed write leaves no half file.
        QSaveFile file(path);
        // The order matters: a short write stops before commit(), and a QSaveFile destroyed
        // without a commit discards its temporary file.
        if (!file.open(QIODevice::WriteOnly) || file.write(response.body) != response.body.size() || !file.commit())
            co_return QString();
        co_return path;
    } catch (const std::exception& e) {
        qDebug().noquote() << "download:" << e.what();
    }
    co_return QString();
}

QCoro::Task<UpdateOutcome> CheckForUpdate::downloadAndStart(QByteArray signatureBase64, Launcher launcher) {
    const QString path = co_await download();
    qDebug().noquote() << "downloadUpdate():" << path;
    if (path.isEmpty()) co_return UpdateOutcome::downloadFailed;
    // The signature is checked over the bytes read back from disk, so damage done while writing is
    // caught as well.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) co_return UpdateOutcome::downloadFailed;
    const QByteArray bytes = file.readAll();
    file.close();
    const InstallerCheck verdict = verifyInstaller(bytes, signatureBase64, settings_.publicKey);
    if (verdict != InstallerCheck::authentic) {
        // The number is the enum's position: 1 for noKey, 2 for badKey, 3 for badSignature.
        qDebug().noquote() << "downloadUpdate(): installer not verified," << int(verdict);
        // An unverified program is not left where it could be mistaken for the update.
        QFile::remove(path);
        co_return UpdateOutcome::notVerified;
    }
    // On Unix-like systems a newly written file is normally not executable. The right is added
    // only once the signature has matched.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    try {
        // An empty launcher is tested first, because calling an empty std::function throws. If the
        // start fails, the verified file stays in the folder.
        const bool started = launcher && launcher(path, {QStringLiteral("-t"), QStringLiteral("-l"), QStringLiteral("1000")});
        co_return started ? UpdateOutcome::started : UpdateOutcome::startFailed;
    } catch (const std::exception& e) {
        qDebug().noquote() << "downloadUpdate():" << e.what();
    }
    // Reached only after the launcher threw.
    co_return UpdateOutcome::startFailed;
}

}  // namespace tuvek
