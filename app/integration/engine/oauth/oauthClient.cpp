/*
 * Signs in to an OAuth 2.0 provider with the authorization code grant and PKCE, and later renews
 * the tokens. An AuthorizationCodeGrant first builds the browser's URL and remembers the state,
 * redirect address and scopes; the redirect's parameters are then checked against them and the
 * code is exchanged for an OAuthClient. That client holds the credentials and replaces them on
 * each successful refresh. Both exchanges post a form with Basic authorization and read the answer
 * through readTokenReply, so expiry, scopes and failures are treated alike.
 */
#include "integration/engine/oauth/oauthClient.h"

#include "services/httpClient.h"
#include "models/jsonReader.h"
#include "integration/engine/request.h"


#include <openssl/rand.h>
#include <openssl/sha.h>

#include <utility>

namespace tuvek {

namespace {

// Taken off each token's lifetime, so a token counts as expired 10 seconds early and does not run
// out while a request is under way.
constexpr std::int64_t kExpirySlackMicros = 10'000'000;

// The URL-safe alphabet without "=" padding is the form PKCE prescribes for the challenge, and it
// needs no escaping in a query.
QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

std::vector<std::string> splitScopes(const std::string& text) {
    std::vector<std::string> out;
    for (const QString& part : fromStd(text).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(part.toStdString());
    return out;
}

std::string joinScopes(const std::vector<std::string>& scopes) {
    std::string out;
    for (const auto& s : scopes) {
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

// A member of a reply that may not be JSON at all; "" when absent or not a text.
std::string textMember(const Json& reply, const char* key) {
    if (!reply.is_object()) return {};
    const auto it = reply.find(key);
    return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// The endpoint, texts and fields are references, so the caller must keep them alive until the task
// is done; both callers do so by awaiting it in their own frame. The sender is taken by value and
// lives in this coroutine's frame.
QCoro::Task<HttpResponse> postForm(OAuthClient::Send send, const QUrl& endpoint, const std::string& clientId,
                                   const std::string& clientSecret, const QList<QPair<QString, QString>>& fields) {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Accept", "application/json"},
                       {"Authorization", basicAuthorization(clientId, clientSecret)}};
    request.body = formEncode(fields);
    QCoro::Task<HttpResponse> sending = send(std::move(request));
    HttpResponse response = co_await sending;
    co_return response;
}

}  // namespace

// Without a stored expiration the credentials count as unexpired. At the exact microsecond of
// expiry they are still valid, because the comparison is strict.
bool OAuthCredentials::isExpired(const store::DateTime& now) const {
    return expiration && now.micros > expiration->micros;
}

std::string randomUrlSafeText(int bytes) {
    QByteArray raw(bytes, '\0');
    // On failure the buffer could still hold its initial zeros, so the text is refused rather than
    // returned predictable. 32 bytes give 43 characters.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1)
        throw OAuthError("The secure random source failed.");
    return base64Url(raw).toStdString();
}

// Hashes the verifier's text as it will be sent, not the random bytes behind it, because the
// provider repeats this computation on the text it receives.
std::string codeChallenge(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64Url(QByteArray(reinterpret_cast<const char*>(digest), SHA256_DIGEST_LENGTH)).toStdString();
}

// Both parts are form-encoded before they are joined, so a ":" inside either becomes "%3A" and the
// one in the middle stays the only separator.
QByteArray basicAuthorization(const std::string& clientId, const std::string& clientSecret) {
    // formEncode of one unnamed field gives "=" and the encoded value.
    auto encoded = [](const std::string& v) { return formEncode({{QString(), fromStd(v)}}).mid(1); };
    const QByteArray pair = encoded(clientId) + ':' + encoded(clientSecret);
    return "Basic " + pair.toBase64();
}

std::string tokenFailureText(int status, const QByteArray& body) {
    // Parsing without exceptions lets a body that is not JSON, such as a proxy's HTML page, still
    // give a text with the bare status. A 400 with error "invalid_grant" and description "Expired"
    // reads "The token request failed: HTTP 400, invalid_grant: Expired."
    const Json reply = Json::parse(body.toStdString(), nullptr, false);
    std::string text = "The token request failed: HTTP " + std::to_string(status);
    const std::string error = textMember(reply, "error");
    const std::string description = textMember(reply, "error_description");
    if (!error.empty()) text += ", " + error;
    if (!description.empty()) text += ": " + description;
    return text + '.';
}

// `previous` is null at sign-in and the credentials being renewed at a refresh; it fills in what
// the reply may leave out.
OAuthCredentials readTokenReply(int status, const QByteArray& body, const QUrl& tokenEndpoint,
                                const store::DateTime& sentAt, const OAuthCredentials* previous) {
    if (status != 200) throw OAuthError(tokenFailureText(status, body));
    const Json reply = Json::parse(body.toStdString(), nullptr, false);
    if (!reply.is_object()) throw OAuthError("The token reply is not a JSON object.");
    try {
        const JsonObjectReader json(reply);
        OAuthCredentials out;
        out.accessToken = json.text("access_token");
        const std::string type = json.text("token_type");
        if (QString::fromStdString(type).compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0)
            throw OAuthError("The token reply names an unsupported token type.");
        out.refreshToken = json.optionalText("refresh_token");
        // A provider need not send a new refresh token. Without the old one carried over, the next
        // refresh would have nothing to send.
        if (!out.refreshToken && previous) out.refreshToken = previous->refreshToken;
        out.idToken = json.optionalText("id_token");
        out.tokenEndpoint = tokenEndpoint;
        // A missing scope means the granted scopes are unchanged.
        if (const auto scope = json.optionalText("scope"))
            out.scopes = splitScopes(*scope);
        else if (previous)
            out.scopes = previous->scopes;
        // Counted from the sending of the request, so a slow reply cannot stretch the lifetime:
        // 3600 seconds end 3590 seconds after `sentAt`. Without a lifetime no expiration is set.
        if (const auto lifetime = json.optionalInteger("expires_in"))
            out.expiration = store::DateTime{sentAt.micros + *lifetime * 1'000'000 - kExpirySlackMicros, false};
        return out;
    } catch (const JsonFormatError& e) {
        // The reader names the member, never its value.
        throw OAuthError(std::string("The token reply cannot be read: ") + e.what());
    }
}

OAuthClient::OAuthClient(OAuthCredentials credentials, std::string clientId, std::string clientSecret)
    : credentials_(std::move(credentials)), clientId_(std::move(clientId)), clientSecret_(std::move(clientSecret)) {}

// The sender refers to `http`, which must therefore outlive the returned task, as must `clock` and
// this client.
QCoro::Task<void> OAuthClient::refresh(HttpClient& http, const Clock& clock, std::optional<std::string> scope) {
    return refresh([&http](HttpRequest request) { return http.send(std::move(request)); }, clock, std::move(scope));
}

QCoro::Task<void> OAuthClient::refresh(Send send, const Clock& clock, std::optional<std::string> scope) {
    if (!credentials_.refreshToken || credentials_.refreshToken->empty())
        throw OAuthError("No refresh token is stored; sign in again.");
    QList<QPair<QString, QString>> fields{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                          {QStringLiteral("refresh_token"), fromStd(*credentials_.refreshToken)}};
    if (scope) fields.append({QStringLiteral("scope"), fromStd(*scope)});
    const store::DateTime sentAt = clock.now();
    QCoro::Task<HttpResponse> posting =
        postForm(std::move(send), credentials_.tokenEndpoint, clientId_, clientSecret_, fields);
    const HttpResponse response = co_await posting;
    // Assigned only once the whole reply has been read: a refused or unreadable reply throws first
    // and leaves the old credentials in place.
    credentials_ = readTokenReply(response.status, response.body, credentials_.tokenEndpoint, sentAt, &credentials_);
}

// The verifier is made once per grant, so the challenge in the URL and the verifier sent with the
// code belong together. The same object must therefore serve both steps.
AuthorizationCodeGrant::AuthorizationCodeGrant(std::string clientId, QUrl authorizationEndpoint, QUrl tokenEndpoint,
                                               std::string clientSecret)
    : clientId_(std::move(clientId)),
      authorizationEndpoint_(std::move(authorizationEndpoint)),
      tokenEndpoint_(std::move(tokenEndpoint)),
      clientSecret_(std::move(clientSecret)),
      verifier_(randomUrlSafeText(32)) {}

QUrl AuthorizationCodeGrant::authorizationUrl(const QUrl& redirectUri, const std::vector<std::string>& scopes,
                                              const std::string& state) {
    // Kept for handleAuthorizationResponse. A further call overwrites them, so only a redirect
    // carrying the latest state is accepted.
    redirectUri_ = redirectUri;
    state_ = state;
    scopes_ = scopes;
    // Every value fully percent-encoded, so "+", "/" and ":" reach the provider as sent.
    QList<QPair<QByteArray, QString>> items{{"response_type", QStringLiteral("code")},
                                            {"client_id", fromStd(clientId_)},
                                            {"redirect_uri", redirectUri.toString(QUrl::FullyEncoded)},
                                            {"code_challenge", fromStd(codeChallenge(verifier_))},
                                            {"code_challenge_method", QStringLiteral("S256")},
                                            {"state", fromStd(state)}};
    if (!scopes.empty()) items.append({"scope", fromStd(joinScopes(scopes))});
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty()) query += '&';
        query += name + '=' + QUrl::toPercentEncoding(value);
    }
    QUrl url = authorizationEndpoint_;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QCoro::Task<OAuthClient> AuthorizationCodeGrant::handleAuthorizationResponse(QueryMap parameters, HttpClient& http,
                                                                            const Clock& clock) {
    const QString state = QStringLiteral("state");
    // Checked before anything else in the redirect is used, so an answer to some other sign-in can
    // neither report an error nor spend a code here. Until authorizationUrl has been called there
    // is no state and each redirect is refused.
    if (!state_ || !parameters.contains(state) || parameters.value(state).toStdString() != *state_)
        throw OAuthError("The redirect's state does not match the state of this sign-in.");
    if (parameters.contains(QStringLiteral("error"))) {
        QString text = QStringLiteral("The provider refused the sign-in: ") + parameters.value(QStringLiteral("error"));
        // Optional details follow in parentheses: "access_denied" with the description "Cancelled"
        // ends in "access_denied (Cancelled)".
        for (const char* key : {"error_description", "error_uri"}) {
            const QString value = parameters.value(QLatin1String(key));
            if (!value.isEmpty()) text += QStringLiteral(" (") + value + QLatin1Char(')');
        }
        throw OAuthError(text.toStdString());
    }
    const QString code = parameters.value(QStringLiteral("code"));
    if (code.isEmpty()) throw OAuthError("The redirect carries no authorization code.");
    // The provider compares the redirect address with the one in the authorization URL, so it is
    // written in the same encoding here. It also hashes the verifier and compares the result with
    // the earlier challenge.
    const QList<QPair<QString, QString>> fields{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), redirectUri_.toString(QUrl::FullyEncoded)},
        {QStringLiteral("code_verifier"), fromStd(verifier_)}};
    const store::DateTime sentAt = clock.now();
    QCoro::Task<HttpResponse> posting = postForm(
        [&http](HttpRequest request) { return http.send(std::move(request)); }, tokenEndpoint_, clientId_,
        clientSecret_, fields);
    const HttpResponse response = co_await posting;
    OAuthCredentials credentials = readTokenReply(response.status, response.body, tokenEndpoint_, sentAt);
    // A provider may omit the scope when it grants what was asked, so the requested scopes are
    // recorded then.
    if (credentials.scopes.empty()) credentials.scopes = scopes_;
    co_return OAuthClient(std::move(credentials), clientId_, clientSecret_);
}

}  // namespace tuvek
