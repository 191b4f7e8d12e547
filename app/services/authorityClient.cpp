/*
 * Talks to the back end over HTTP for sign-in, the private key, the sync call and invoices. A
 * request built here takes its address from env_, goes out through http_, and has its reply passed
 * to told() before the status is looked at. Sign-in and the key fetch throw on a status other than
 * 200, while syncTuvek() and createInvoice() leave the judging to the caller. The token from
 * sign-in is not stored here: callers hand it back in with later calls.
 */
#include "services/authorityClient.h"

#include "services/invoiceList.h"

#include "models/jsonReader.h"
#include "platform/netInfo.h"
#include "services/logs.h"
#include "services/environment.h"
#include "text/outsideJson.h"

#include <QDebug>

namespace tuvek {

namespace {

// Plain joining of texts: the paths here begin with a slash, so a baseUrl ending in one would give
// two in a row.
QUrl urlOf(const EnvConfig& env, const char* path) { return QUrl(env.baseUrl + QLatin1String(path)); }

Json parseObject(const QByteArray& body) {
    Json j = parseOutsideJson(std::string_view(body.constData(), body.size()));
    // Valid JSON is not enough: a body of [] parses but is refused here, before a reader looks for
    // fields.
    if (!j.is_object()) throw JsonFormatError("The reply is not a JSON object.");
    return j;
}

}  // namespace

// Gives an empty text when reading the addresses fails, so no exception reaches the caller.
QString AuthorityClient::getMacAddress() const {
    try {
        return firstMacAddress(netInfo_.macText());
    } catch (...) {
        return {};
    }
}

HeaderList AuthorityClient::bearerHeaders(const QString& token) {
    return {{"Authorization", QByteArray("Bearer ").append(token.toUtf8())}, {"Content-Type", "application/json"}};
}

// Builds the user from the sign-in reply and finds which registered device is this one.
// Organization and logo are read as optional, so a user without them is accepted and gstNo and
// logoUrl are left as constructed.
std::shared_ptr<UserAuth> userAuthFromJson(const Json& reply, const std::string& currentDeviceId) {
    const JsonObjectReader root(reply);
    const JsonObjectReader r = root.object("response");
    const JsonObjectReader user = r.object("user");
    const JsonObjectReader a = user.object("authentication");

    auto auth = std::make_shared<UserAuth>();
    const auto devices = a.objects("deviceDetails");
    if (devices.empty()) {
        auth->objectID = "No ID Found";
        auth->deviceIndex = 2;
    } else {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            // An entry without a deviceId compares as an empty text. The first match ends the
            // search.
            if (devices[i].optionalText("deviceId").value_or("") == currentDeviceId) {
                // Set even when the entry has no _id, because an unset objectID is what tells the
                // check after the loop that nothing matched, and the log line below dereferences
                // it.
                auth->objectID = devices[i].optionalText("_id").value_or("");
                // Counted from 1: a match at i = 0 gives 1, the third entry gives 3.
                auth->deviceIndex = static_cast<std::int64_t>(i + 1);
                break;
            }
        }
        if (!auth->objectID) throw JsonFormatError("This device is not registered for the user.");
    }
    const auto office = user.object("office");
    const auto organization = user.optionalObject("organization");
    auth->id = user.optionalText("_id");
    auth->officeName = office.optionalText("officeName");
    auth->address = Address::fromJson(office.object("address"));
    auth->phone = a.optionalText("phone");
    auth->email = a.optionalText("email");
    auth->userName = a.optionalText("userName");
    auth->passwordHash = a.optionalText("passwordHash");
    // The token sits directly in the response object, beside user rather than inside it.
    auth->token = r.optionalText("token");
    if (organization) {
        auth->gstNo = organization->optionalText("gstNo");
        if (const auto logo = organization->optionalObject("logo")) auth->logoUrl = logo->optionalText("url");
    }
    qDebug().noquote() << QStringLiteral("currentDeviceID: ") + QString::fromStdString(currentDeviceId) +
                              QStringLiteral("\tobjID: ") + QString::fromStdString(*auth->objectID);
    return auth;
}

QCoro::Task<std::shared_ptr<UserAuth>> AuthorityClient::authenticateUser(
    QString deviceId, QString email, QString password, std::function<void(const QString&)> showMessage) {
    // One copy supplies both the address and the API key, so the two belong to the same
    // environment.
    const EnvConfig env = env_.getURL();
    // Set before the request goes out, so it holds the latest device tried even when the sign-in
    // fails.
    currentDeviceId_ = deviceId;
    try {
        Json body = Json::object();
        body["email"] = email.trimmed().toStdString();
        body["password"] = password.trimmed().toStdString();
        body["deviceId"] = deviceId.toStdString();
        body["deviceType"] = "TUVEK";
        HttpRequest request;
        request.method = "POST";
        request.url = urlOf(env, "/cap/users/partner/login");
        request.headers = {{"Content-Type", "application/json"}, {"x-encrypted-key", env.apiKey.toUtf8()}};
        request.body = QByteArray::fromStdString(body.dump());
        const HttpResponse response = co_await http_.send(std::move(request));
        // Comes before the status check, so the Date of a refusal is passed on too.
        told(response);
        // Only 200 counts as signed in; another success status such as 201 takes the refusal path
        // below.
        if (response.status == 200)
            co_return userAuthFromJson(parseObject(response.body), deviceId.toStdString());

        // Shown as it stands when the reply has no message or a null one, or when reading it
        // throws a Json::exception. A text message is shown as is, another value as its JSON form,
        // so 42 becomes the text 42.
        QString message = QStringLiteral("null");
        try {
            const Json reply = parseOutsideJson(std::string_view(response.body.constData(), response.body.size()));
            if (reply.is_object() && reply.contains("message") && !reply["message"].is_null())
                message = reply["message"].is_string() ? QString::fromStdString(reply["message"].get<std::string>())
                                                       : QString::fromStdString(reply["message"].dump());
        } catch (const Json::exception&) {
        }
        if (showMessage) showMessage(message);
        const QString reason = QString::fromUtf8(response.reason);
        logs_.appendToResponseFile(QStringLiteral("App version : ") + logs_.appVersion() + QLatin1Char('\n') + reason +
                                   QStringLiteral("\nResonPhrase : ") + reason);
        throw AuthError("The back end refused the sign-in with status " + std::to_string(response.status) + ".");
    } catch (const std::exception& e) {
        // What is caught here is logged with its own text and then leaves as the general AuthError
        // below, so the caller cannot tell a network failure from an unreadable reply.
        logs_.appendToResponseFile(QString::fromUtf8(e.what()) + QStringLiteral("\nStackTrace : authenticateUser"));
    }
    throw AuthError("Unauthorized user");
}

// Needs a non-null user. Unlike authenticateUser(), it catches nothing, so failures in sending or
// reading the reply reach the caller.
QCoro::Task<QString> AuthorityClient::getPrivateKey(std::shared_ptr<const UserAuth> user) {
    const EnvConfig env = env_.getURL();
    HttpRequest request;
    request.url = urlOf(env, "/cap/users/partner/get-key-paire");
    // A user without a token still sends the request, with the word null in the token's place, and
    // the reply's status decides.
    request.headers = bearerHeaders(user->token ? QString::fromStdString(*user->token) : QStringLiteral("null"));
    const HttpResponse response = co_await http_.send(std::move(request));
    told(response);
    if (response.status != 200) throw AuthError("Can't fetch private key!");
    const Json reply = parseObject(response.body);
    co_return QString::fromStdString(JsonObjectReader(reply).object("response").text("privateKey"));
}

QUrl AuthorityClient::syncTuvekUrl() const { return urlOf(env_.getURL(), "/cap/users/partner/sync-tuvek"); }

// Hands the reply back whatever its status, so the caller must check it.
QCoro::Task<HttpResponse> AuthorityClient::syncTuvek(QString token) {
    HttpRequest request;
    request.url = syncTuvekUrl();
    request.headers = bearerHeaders(token);
    HttpResponse response = co_await http_.send(std::move(request));
    told(response);
    co_return response;
}

QUrl AuthorityClient::createInvoiceUrl() const { return urlOf(env_.getURL(), "/invoice/invoice/create"); }

// Not a coroutine itself: it returns the task of fetchInvoiceNumbers(). The store goes in by
// reference, so keep it alive until that task ends.
QCoro::Task<std::optional<ListedNumbers>> AuthorityClient::invoiceNumbers(store::Store& store, QString fromDate,
                                                                          QString toDate) {
    return fetchInvoiceNumbers(http_, env_, store, std::move(fromDate), std::move(toDate));
}

QCoro::Task<HttpResponse> AuthorityClient::createInvoice(QString token, QByteArray body) {
    HttpRequest request;
    request.method = "POST";
    request.url = createInvoiceUrl();
    request.headers = bearerHeaders(token);
    request.body = std::move(body);
    // Sent once: whether a post goes again is the posting queue's to decide,
    // after it has looked it up.
    HttpResponse response = co_await http_.sendOnce(std::move(request));
    told(response);
    co_return response;
}

// Passes the reply's Date header to noteDate_. Without a callback or without the header, nothing
// happens.
void AuthorityClient::told(const HttpResponse& response) const {
    if (noteDate_)
        if (const auto date = headerValue(response.headers, "Date")) noteDate_(*date);
}

}  // namespace tuvek
