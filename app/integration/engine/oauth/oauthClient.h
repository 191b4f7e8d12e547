#pragma once

// The OAuth 2.0 client of the accounting connectors: the authorization-code
// grant with PKCE (S256), client authentication by HTTP Basic credentials, and
// token refresh (RFC 6749, RFC 7636).
//
// Error texts of a refused token request hold the HTTP status and the
// provider's "error" and "error_description" only: the reply body may carry
// tokens and never reaches a message.

#include "runtime/clock.h"
#include "store/value.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tuvek {

class HttpClient;
struct HttpRequest;
struct HttpResponse;

// Query parameters of the redirect, decoded.
using QueryMap = QMap<QString, QString>;

class OAuthError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a provider granted.
struct OAuthCredentials {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::string> idToken;
    QUrl tokenEndpoint;
    std::vector<std::string> scopes;
    std::optional<store::DateTime> expiration;  // local; none: never expires

    // An expiry is set and `now` is past it.
    bool isExpired(const store::DateTime& now) const;
};

// `bytes` of secure randomness as URL-safe text (base64url, no padding).
// Throws OAuthError when the random source fails.
std::string randomUrlSafeText(int bytes);

// base64url(SHA-256(verifier)) without "=": the S256 code challenge.
std::string codeChallenge(const std::string& verifier);

// The Basic "Authorization" value of a client: the identifier and secret
// form-encoded, joined by ":" and base64-encoded (RFC 6749 section 2.3.1).
QByteArray basicAuthorization(const std::string& clientId, const std::string& clientSecret);

// A client: a credential set and the identifiers that refresh it.
class OAuthClient {
public:
    OAuthClient(OAuthCredentials credentials, std::string clientId, std::string clientSecret);

    const OAuthCredentials& credentials() const { return credentials_; }
    const std::string& clientId() const { return clientId_; }
    const std::string& clientSecret() const { return clientSecret_; }

    // Refreshes the credential set at its token endpoint (form "grant_type" =
    // "refresh_token", "refresh_token" and, when given, "scope"; Basic client
    // credentials). A reply without a refresh token keeps the old one. Throws
    // OAuthError when no refresh token is held or the endpoint refuses, and
    // NetworkError without an answer. The client is left unchanged then.
    QCoro::Task<void> refresh(HttpClient& http, const Clock& clock, std::optional<std::string> scope);
    // The same through `send` (which may refuse, by throwing, to send at all).
    using Send = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;
    QCoro::Task<void> refresh(Send send, const Clock& clock, std::optional<std::string> scope);

private:
    OAuthCredentials credentials_;
    std::string clientId_;
    std::string clientSecret_;
};

// One authorization-code grant: made per sign-in, with its own code verifier.
class AuthorizationCodeGrant {
public:
    AuthorizationCodeGrant(std::string clientId, QUrl authorizationEndpoint, QUrl tokenEndpoint,
                           std::string clientSecret);

    const std::string& codeVerifier() const { return verifier_; }

    // The authorization endpoint with "response_type", "client_id",
    // "redirect_uri", "code_challenge", "code_challenge_method", "state" and
    // "scope" (the scopes joined by one blank; left out when there are none),
    // in that order. Remembers the redirect address and the state.
    QUrl authorizationUrl(const QUrl& redirectUri, const std::vector<std::string>& scopes, const std::string& state);

    // Checks the redirect's parameters (the state sent, no "error", a "code")
    // and exchanges the code at the token endpoint. Expiry: the time the
    // request was sent plus the lifetime less 10 seconds. Throws OAuthError.
    QCoro::Task<OAuthClient> handleAuthorizationResponse(QueryMap parameters, HttpClient& http, const Clock& clock);

private:
    std::string clientId_;
    QUrl authorizationEndpoint_;
    QUrl tokenEndpoint_;
    std::string clientSecret_;
    std::string verifier_;
    QUrl redirectUri_;
    std::optional<std::string> state_;
    std::vector<std::string> scopes_;
};

// "The token request failed: HTTP <status>[, <error>[: <error_description>]]."
// from a refused token reply; nothing else of the body.
std::string tokenFailureText(int status, const QByteArray& body);

// The credential set of a token endpoint's reply (RFC 6749 section 5.1), the
// request having been sent at `sentAt`. `previous` supplies the refresh token
// and scopes a refresh reply leaves out. Throws OAuthError for a refused or
// unreadable reply; the text never holds the reply body.
OAuthCredentials readTokenReply(int status, const QByteArray& body, const QUrl& tokenEndpoint,
                                const store::DateTime& sentAt, const OAuthCredentials* previous = nullptr);

}  // namespace tuvek
