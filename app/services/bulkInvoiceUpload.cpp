/*
 * Lists past bulk jobs, posts a spreadsheet as a hand-built multipart body and fetches a sheet
 * into a download folder. The two back-end calls take the same path: find the signed-in user in
 * the store, resolve the base URL, send with the user's token, then judge the status. The sheet
 * download works from a complete URL instead and sends no token. All three coroutines turn a
 * std::exception into a debug line and a plain return value, so callers learn of a failure from
 * the result alone.
 */
#include "services/bulkInvoiceUpload.h"

#include "models/userAuth.h"
#include "runtime/buildSettings.h"
#include "runtime/clock.h"
#include "services/downloads.h"
#include "services/httpClient.h"
#include "services/environment.h"
#include "store/store.h"
#include "text/isoTime.h"
#include "text/outsideJson.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace tuvek {

namespace {

// The token goes out bare, without a "Bearer " prefix. A null user or an unset token gives an
// empty value.
QByteArray tokenOf(const std::shared_ptr<UserAuth>& user) {
    return user && user->token ? QByteArray::fromStdString(*user->token) : QByteArray();
}

// A quoted form-data parameter: quotes and line breaks percent-encoded, as browsers do.
QByteArray quotedParameter(const QString& value) {
    // A raw quote would end the parameter early and a line break would start a new header line.
    // The name a"b.xlsx comes out as "a%22b.xlsx", outer quotes included.
    QByteArray out = value.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

// The 17-letter prefix and 24 random characters make 41, within the 70 that multipart allows. The
// form's data is not searched for the boundary; its randomness is what keeps the two apart.
QByteArray randomBoundary() {
    static const char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray b("tuvekFormBoundary");
    // bounded(62) yields 0 to 61, which covers the 62 characters and stops short of the
    // terminating zero.
    for (int i = 0; i < 24; ++i) b += kDigits[QRandomGenerator::global()->bounded(62)];
    return b;
}

}  // namespace

QString templateUrl(const BuildSettings& settings) {
    return QString::fromStdString(settings.templateStorageUrl) + QLatin1String(kTemplatePath);
}

QCoro::Task<std::vector<BulkUploadHistory>> getBulkUploadInvoiceList(AnalyticsAccess access) {
    try {
        const auto user = signedInUser(access.store);
        if (!user) throw std::runtime_error("nobody is signed in");
        const EnvConfig env = access.env.getURL();
        HttpRequest request;
        request.url = QUrl(env.baseUrl + QLatin1String(kBulkHistoryPath));
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", tokenOf(user)}};
        const HttpResponse response = co_await access.http.send(std::move(request));
        // Another status returns without a debug line, and the caller sees the same empty list as
        // for a user with no jobs.
        if (response.status != 200) co_return std::vector<BulkUploadHistory>{};
        const Json reply = parseOutsideJson(std::string_view(response.body.constData(), response.body.size()));
        const Json& data = reply.at("data");
        // at() has already thrown if "data" is missing. An object must be refused here because the
        // loop below would walk its values as if they were entries.
        if (!data.is_array()) throw JsonFormatError("\"data\" is not a list");
        std::vector<BulkUploadHistory> out;
        out.reserve(data.size());
        for (const Json& element : data) out.push_back(BulkUploadHistory::fromJson(element));
        co_return out;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("getBulkUploadInvoiceList: ") + QString::fromUtf8(e.what());
    }
    co_return std::vector<BulkUploadHistory>{};
}

// The boundary must not occur in the provider or the file. Inside the body each delimiter is the
// boundary with two more dashes in front, and the last one also has two behind to close the form.
MultipartForm uploadForm(const QByteArray& provider, const QString& fileName, const QByteArray& bytes,
                         const QByteArray& boundary) {
    MultipartForm form;
    form.contentType = "multipart/form-data; boundary=" + boundary;
    QByteArray& b = form.body;
    b += "--" + boundary + "\r\n";
    b += "Content-Disposition: form-data; name=\"provider\"\r\n\r\n";
    b += provider + "\r\n";
    b += "--" + boundary + "\r\n";
    b += "Content-Disposition: form-data; name=\"dataFile\"; filename=" + quotedParameter(fileName) + "\r\n";
    b += "Content-Type: application/octet-stream\r\n\r\n";
    // This line break belongs to the delimiter that follows, so the receiver gets the file's bytes
    // unchanged.
    b += bytes + "\r\n";
    b += "--" + boundary + "--\r\n";
    return form;
}

QCoro::Task<UploadOutcome> bulkUploadInvoice(AnalyticsAccess access, QString path) {
    try {
        const auto user = signedInUser(access.store);
        if (!user) throw std::runtime_error("nobody is signed in");
        const EnvConfig env = access.env.getURL();
        QFile file(path);
        // A file that cannot be opened throws before anything is sent, and so ends as noReply.
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        file.close();
        // An unset id still sends the provider field, with empty text. Only the last part of the
        // path goes out as the file name.
        const MultipartForm form = uploadForm(user->id ? QByteArray::fromStdString(*user->id) : QByteArray(),
                                              QFileInfo(path).fileName(), bytes, randomBoundary());
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(env.baseUrl + QLatin1String(kBulkImportPath));
        // The form's own type stands where the other calls name JSON.
        request.headers = {{"Authorization", tokenOf(user)}, {"Content-Type", form.contentType}};
        request.body = form.body;
        const HttpResponse response = co_await access.http.send(std::move(request));
        co_return response.status == 200 ? UploadOutcome::uploaded : UploadOutcome::refused;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("bulkUploadInvoice: ") + QString::fromUtf8(e.what());
    }
    co_return UploadOutcome::noReply;
}

QCoro::Task<QString> downloadExcelFile(HttpClient& http, QString url, QString label, QString folder,
                                       const Clock& clock) {
    try {
        HttpRequest request;
        // Strict mode makes a malformed address invalid instead of repairing it, so the check
        // below can refuse it.
        request.url = QUrl(url, QUrl::StrictMode);
        const QString scheme = request.url.scheme().toLower();
        if (!request.url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
            throw std::invalid_argument("not a web address: " + url.toStdString());
        const HttpResponse response = co_await http.send(std::move(request));
        // Any 2xx passes here, while the two back-end calls accept 200 alone.
        if (response.status < 200 || response.status > 299)
            throw std::runtime_error("the sheet was answered with status " + std::to_string(response.status));
        // One clock reading supplies both numbers, so they belong to the same moment. Label "jobs"
        // on day 7 at microsecond 45678 gives jobs_7_45.xlsx, without padding.
        const CivilTime now = civilTime(clock.now());
        const QString name = label + u'_' + QString::number(now.day) + u'_' + QString::number(now.microsecond / 1000) +
                             QStringLiteral(".xlsx");
        co_return saveDownload(downloadsFolder(folder), name, response.body);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("downloadExcelFile: ") + QString::fromUtf8(e.what());
    }
    co_return QString();
}

}  // namespace tuvek
