/*
 * Covers the OAuth authorization code flow with PKCE in pieces: the encoding helpers, the
 * authorization address, the reading of token replies, and the refresh request. readTokenReply
 * turns a status and body into credentials or throws OAuthError, and the refresh tests drive a
 * client through HttpClient against a fake server. Times are passed in or come from a manual
 * clock, so expiry can be checked to the microsecond. Two rules run through the tests: error texts
 * must not reveal tokens, and a failed refresh leaves the old credentials in place.
 */
#include "integration/engine/oauth/oauthClient.h"

#include "services/httpClient.h"
#include "support/connectors/manualTime.h"
#include "support/qt/fakeHttpServer.h"
#include "support/qt/testHome.h"

#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tuvek {
namespace {

using testing::FakeHttpServer;
using testing::ScriptedReply;

TEST(OAuthClientTest, ChallengeIsTheBase64UrlSha256OfTheVerifier) {
    // RFC 7636, Appendix B.
    EXPECT_EQ(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuthClientTest, RandomTextIsUrlSafeAndFresh) {
    const std::string a = randomUrlSafeText(32);
    const std::string b = randomUrlSafeText(32);
    // The argument counts random bytes, not characters: 32 bytes are 256 bits, and at 6 bits per
    // character that takes 43 characters without padding.
    EXPECT_EQ(a.size(), 43u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
}

TEST(OAuthClientTest, BasicCredentialsAreFormEncodedBeforeBase64) {
    EXPECT_EQ(basicAuthorization("client", "s3cret"), "Basic " + QByteArray("client:s3cret").toBase64());
    // A colon separates id and secret, so one inside the secret has to be escaped or the server
    // would split at the wrong place. The space becomes a plus sign, as in form encoding.
    EXPECT_EQ(basicAuthorization("a b", "x:y/z"), "Basic " + QByteArray("a+b:x%3Ay%2Fz").toBase64());
}

TEST(OAuthClientTest, AuthorizationUrlHasItsParametersInOrder) {
    AuthorizationCodeGrant grant("my id", QUrl(QStringLiteral("https://login.example/identity/connect/authorize")),
                                 QUrl(QStringLiteral("https://identity.example/connect/token")), "secret");
    const QUrl url = grant.authorizationUrl(QUrl(QStringLiteral("http://localhost:8083/oauth2redirect")), {"openid profile", "email"},
                                            "st+a/te");
    // Spaces are written %20 here, not as a plus sign. The plus in the state must become %2B,
    // since a server that decodes the query as a form would otherwise read it as a space and
    // return a different state. The challenge is computed from the grant's own verifier.
    const QString expected = QStringLiteral(
                                 "https://login.example/identity/connect/authorize?response_type=code&client_id=my%20id"
                                 "&redirect_uri=http%3A%2F%2Flocalhost%3A8083%2Foauth2redirect&code_challenge=") +
                             QString::fromStdString(codeChallenge(grant.codeVerifier())) +
                             QStringLiteral("&code_challenge_method=S256&state=st%2Ba%2Fte&scope=openid%20profile%20email");
    // Compares the fully encoded form, because other forms of QUrl text may show escaped
    // characters decoded.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), expected);

    AuthorizationCodeGrant bare("id", QUrl(QStringLiteral("https://a.example/auth")), QUrl(QStringLiteral("https://a.example/token")), "s");
    // With no scopes the parameter is left out altogether, not sent empty.
    EXPECT_FALSE(QUrlQuery(bare.authorizationUrl(QUrl(QStringLiteral("http://localhost/x")), {}, "s1")).hasQueryItem(QStringLiteral("scope")));
}

struct ReplyCase {
    const char* name;
    int status;
    QByteArray body;
    const char* expectedText;  // "" when the reply is accepted
};

TEST(OAuthClientTest, TokenReplyErrorsNameStatusAndProviderErrorButNeverTheBody) {
    // Each body holds a marker token that must not reach the error text. On a failed status only
    // the status and the provider's error fields are reported, so an HTML page adds nothing to
    // "HTTP 502". The remaining cases have status 200 and fail on their content.
    const ReplyCase cases[] = {
        {"refused", 400,
         R"({"error":"invalid_grant","error_description":"Code expired","access_token":"LEAKED-TOKEN"})",
         "The token request failed: HTTP 400, invalid_grant: Code expired."},
        {"not json", 502, "<html>LEAKED-TOKEN</html>", "The token request failed: HTTP 502."},
        {"200 not an object", 200, "[\"LEAKED-TOKEN\"]", "The token reply is not a JSON object."},
        {"wrong token type", 200, R"({"access_token":"LEAKED-TOKEN","token_type":"mac"})",
         "The token reply names an unsupported token type."},
        {"no access token", 200, R"({"token_type":"Bearer","refresh_token":"LEAKED-TOKEN"})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readTokenReply(c.status, c.body, QUrl(QStringLiteral("https://t.example/token")), store::DateTime{0, false});
            ADD_FAILURE() << "accepted";
        } catch (const OAuthError& e) {
            const std::string text = e.what();
            // The last case has a null text, which leaves its wording open. The check for the
            // marker below still applies to it.
            if (c.expectedText) EXPECT_EQ(text, c.expectedText);
            EXPECT_EQ(text.find("LEAKED"), std::string::npos) << text;
        }
    }
}

TEST(OAuthClientTest, TokenReplyExpiryIsSendTimePlusLifetimeLessTenSeconds) {
    const store::DateTime sent{1'716'199'662'000'000, false};
    const OAuthCredentials c = readTokenReply(
        200, R"({"access_token":"A","token_type":"bearer","expires_in":1800,"refresh_token":"R","id_token":"I","scope":"a b"})",
        QUrl(QStringLiteral("https://t.example/token")), sent);
    EXPECT_EQ(c.accessToken, "A");
    EXPECT_EQ(c.refreshToken, "R");
    EXPECT_EQ(c.idToken, "I");
    // The scope text of the reply is split at its spaces.
    EXPECT_EQ(c.scopes, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(c.expiration);
    // 1800 s less the 10 s margin is 1790 s, or 1,790,000,000 microseconds, counted from the time
    // of sending.
    EXPECT_EQ(c.expiration->micros, sent.micros + 1'790'000'000);
    // The limit itself still counts as valid. Expiry begins one microsecond later.
    EXPECT_FALSE(c.isExpired(store::DateTime{sent.micros + 1'790'000'000, false}));
    EXPECT_TRUE(c.isExpired(store::DateTime{sent.micros + 1'790'000'001, false}));

    // Without expires_in there is no expiry time, and the token counts as valid at even the latest
    // time that can be represented. The token type is accepted both as "bearer" and as "Bearer".
    const OAuthCredentials endless =
        readTokenReply(200, R"({"access_token":"A","token_type":"Bearer"})", QUrl(QStringLiteral("https://t.example/token")), sent);
    EXPECT_FALSE(endless.expiration);
    EXPECT_FALSE(endless.isExpired(store::DateTime{INT64_MAX, false}));
}

class OAuthRefreshTest : public ::testing::Test {
protected:
    testing::TestHome home;
    FakeHttpServer server;
    QNetworkAccessManager network;
    // Built from network, which therefore has to be declared before it.
    HttpClient http{network};
    testing::ManualClock clock;

    // A client whose token endpoint is the fake server. Pass nullopt for one that has nothing to
    // refresh with.
    OAuthClient client(std::optional<std::string> refreshToken) {
        OAuthCredentials c;
        c.accessToken = "old-access";
        c.refreshToken = std::move(refreshToken);
        c.tokenEndpoint = QUrl(server.baseUrl() + QStringLiteral("/oauth2/v1/tokens/bearer"));
        c.scopes = {"com.intuit.quickbooks.accounting"};
        return OAuthClient(c, "cid", "csecret");
    }
};

TEST_F(OAuthRefreshTest, RefreshSendsTheFormWithBasicCredentialsAndKeepsAnOmittedRefreshToken) {
    // The reply leaves out both the refresh token and the scope, so the values the client already
    // had must survive.
    server.enqueue("POST", "/oauth2/v1/tokens/bearer",
                   ScriptedReply::json(200, R"({"access_token":"new-access","token_type":"bearer","expires_in":3600})"));
    OAuthClient c = client("R1");
    testing::run(c.refresh(http, clock, std::string("com.intuit.quickbooks.accounting")));
    ASSERT_EQ(server.requests.size(), 1);
    const auto& request = server.requests.front();
    // Id and secret travel only in the Authorization header, not in the form.
    EXPECT_EQ(request.body, "grant_type=refresh_token&refresh_token=R1&scope=com.intuit.quickbooks.accounting");
    EXPECT_EQ(request.header("Authorization"), "Basic " + QByteArray("cid:csecret").toBase64());
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(c.credentials().accessToken, "new-access");
    EXPECT_EQ(c.credentials().refreshToken, "R1");
    EXPECT_EQ(c.credentials().scopes, (std::vector<std::string>{"com.intuit.quickbooks.accounting"}));
    // 3600 s less the 10 s margin, counted from the manual clock.
    EXPECT_EQ(c.credentials().expiration->micros, clock.t.micros + 3'590'000'000);
}

TEST_F(OAuthRefreshTest, RefreshFailuresLeaveTheClientUnchanged) {
    OAuthClient none = client(std::nullopt);
    EXPECT_THROW(testing::run(none.refresh(http, clock, std::nullopt)), OAuthError);
    // Without a refresh token the call fails before anything is sent.
    EXPECT_TRUE(server.requests.isEmpty());

    server.enqueue("POST", "/oauth2/v1/tokens/bearer", ScriptedReply::json(401, R"({"error":"invalid_client"})"));
    OAuthClient c = client("R1");
    try {
        testing::run(c.refresh(http, clock, std::nullopt));
        ADD_FAILURE() << "refresh accepted";
    } catch (const OAuthError& e) {
        // With no description in the reply, the text ends after the error code.
        EXPECT_STREQ(e.what(), "The token request failed: HTTP 401, invalid_client.");
    }
    EXPECT_EQ(c.credentials().accessToken, "old-access");
    // No scope was given to this refresh, so the form has no scope field, although the client's
    // credentials do hold one.
    EXPECT_EQ(server.requests.front().body, "grant_type=refresh_token&refresh_token=R1");
}

}  // namespace
}  // namespace tuvek
