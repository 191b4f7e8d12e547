/*
 * Trades a grant code or a refresh token for Zoho Books credentials. Both paths build a POST, send
 * it through the run context and turn a 200 JSON reply into a record whose expiry is counted from
 * the local clock. A refused exchange goes to the request log, while a thrown std::exception goes
 * to the debug output with its text redacted; neither reaches the caller. The caller sees a
 * failure only in the result: none from the code exchange, an empty record from the refresh.
 */
#include "integration/connectors/zohoBook/tokenGenrator.h"

#include "runtime/buildSettings.h"
#include "services/requestLog.h"
#include "text/redaction.h"

#include <QDebug>

#include <exception>

namespace tuvek::zoho {

namespace {

// 3,600,000,000 microseconds are 3,600 seconds, or one hour. The expiry rests on this constant; no
// lifetime is read from the reply.
constexpr std::int64_t kLifetimeMicros = 3'600'000'000LL;

// A token member: absent or null gives none; anything but a text fails the read.
std::optional<std::string> tokenOf(const Json& reply, const char* key) {
    return JsonObjectReader(reply).optionalText(key);
}

}  // namespace

std::string tokenEndpoint(const BuildSettings& settings) { return settings.zohoAccountsUrl + "/oauth/v2/token"; }

// Once one value is set, every pair is written, those with an empty value too: {"a", "1"} and
// {"b", ""} give "a=1; b=".
QByteArray cookieText(std::initializer_list<std::pair<const char*, std::string>> pairs) {
    bool any = false;
    for (const auto& [name, value] : pairs) any |= !value.empty();
    if (!any) return {};
    QByteArray out;
    for (const auto& [name, value] : pairs) {
        if (!out.isEmpty()) out += "; ";
        out += QByteArray(name) + '=' + QByteArray::fromStdString(value);
    }
    return out;
}

ZohoBookTokenGenrator::ZohoBookTokenGenrator(RunContext ctx, std::string clientId, std::string clientSecret,
                                             std::string grantCode)
    : ctx_(std::move(ctx)),
      clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)),
      grantCode_(std::move(grantCode)) {}

Request ZohoBookTokenGenrator::codeExchangeRequest() const {
    Request request;
    request.method = "POST";
    request.url = tokenEndpoint(ctx_.buildSettings());
    // The code and the client secret stay in the query, apart from request.url, so logRow can
    // write the address without them. OAuth expects redirect_uri to match the one the grant was
    // issued for.
    request.query = {{"code", grantCode_},
                     {"client_id", clientId_},
                     {"client_secret", clientSecret_},
                     {"redirect_uri", ctx_.buildSettings().zohoRedirectUrl},
                     {"grant_type", "authorization_code"}};
    const std::string csrf = ctx_.buildSettings().zohoGrantCsrf;
    const QByteArray cookie =
        cookieText({{"_zcsr_tmp", csrf}, {"b266a5bf57", ctx_.buildSettings().zohoGrantCookie}, {"iamcsr", csrf}});
    if (!cookie.isEmpty()) request.headers = {{"Cookie", cookie}};
    return request;
}

Request ZohoBookTokenGenrator::refreshRequest(const std::string& refreshToken) const {
    Request request;
    request.method = "POST";
    request.url = tokenEndpoint(ctx_.buildSettings());
    request.query = {{"refresh_token", refreshToken},
                     {"client_id", clientId_},
                     {"client_secret", clientSecret_},
                     {"grant_type", "refresh_token"}};
    const std::string csrf = ctx_.buildSettings().zohoRefreshCsrf;
    const QByteArray cookie = cookieText({{"JSESSIONID", ctx_.buildSettings().zohoRefreshSession},
                                          {"_zcsr_tmp", csrf},
                                          {"b266a5bf57", ctx_.buildSettings().zohoRefreshCookie},
                                          {"iamcsr", csrf}});
    if (!cookie.isEmpty()) request.headers = {{"Cookie", cookie}};
    return request;
}

// Called once the reply is in, so the hour starts at its arrival and not when the request was
// sent.
store::DateTime ZohoBookTokenGenrator::expiryFromNow() const {
    return store::DateTime{ctx_.now().micros + kLifetimeMicros, true};
}

// Catches its own failures: a log that cannot be written leaves a warning, and the caller still
// goes on to return its own result. Without this the callers' handlers would report it as a failed
// token exchange.
void ZohoBookTokenGenrator::logRow(const char* title, const Request& request, const Reply& reply) const {
    try {
        ctx_.logRequest({QString::fromLatin1(title), QStringLiteral("POST"),
                                       QString::number(reply.status), QString::fromStdString(request.url),
                                       QStringLiteral("headers: ") + headerText(request.headers),
                                       reply.text().trimmed(), QString()});
    } catch (const std::exception& e) {
        qWarning().noquote() << "Request log:" << e.what();
    }
}

QCoro::Task<std::optional<ZohoBookCredentials>> ZohoBookTokenGenrator::genrateToken() {
    try {
        const Request request = codeExchangeRequest();
        QCoro::Task<Reply> sending = ctx_.exchange(request);
        const Reply reply = co_await sending;
        // A 200 reply is refused too when its body contains "error" in lower case. The test comes
        // before the JSON check, so a refusal that is not JSON still gets its log row.
        if (reply.status != 200 || reply.text().contains(QLatin1String("error"))) {
            logRow("ZohoBook tokenGenerator generateToken()", request, reply);
            co_return std::nullopt;
        }
        // Caught below, so this ends as none, with a debug line and no request-log row.
        if (!reply.json) throw std::runtime_error("The token reply is not JSON.");
        ZohoBookCredentials record;
        record.accessToken = tokenOf(*reply.json, "access_token");
        record.refreshToken = tokenOf(*reply.json, "refresh_token");
        record.expiry = expiryFromNow();
        co_return record;
    } catch (const std::exception& e) {
        // The texts of these failures name no query value.
        qDebug().noquote() << "ZohoBook generateToken():" << redactedText(QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// The token is taken by value: the coroutine keeps its own copy while suspended, where a reference
// could outlive the caller's string.
QCoro::Task<ZohoBookCredentials> ZohoBookTokenGenrator::refreshToken(std::string refreshToken) {
    try {
        const Request request = refreshRequest(refreshToken);
        QCoro::Task<Reply> sending = ctx_.exchange(request);
        const Reply reply = co_await sending;
        if (reply.status != 200) {
            logRow("ZohoBook tokenGenerator refreshToken()", request, reply);
            co_return ZohoBookCredentials();
        }
        if (!reply.json) throw std::runtime_error("The token reply is not JSON.");
        ZohoBookCredentials record;
        record.accessToken = tokenOf(*reply.json, "access_token");
        // The record's refresh token stays unset, so storing the record whole over the old one
        // would lose the token needed for the next refresh.
        record.expiry = expiryFromNow();
        co_return record;
    } catch (const std::exception& e) {
        qDebug().noquote() << "ZohoBook refreshToken():" << redactedText(QString::fromUtf8(e.what()));
    }
    co_return ZohoBookCredentials();
}

}  // namespace tuvek::zoho
