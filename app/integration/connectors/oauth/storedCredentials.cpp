/*
 * Converts between the credential set of the OAuth code and the record types of the two
 * connectors. Reading takes the first record of a box and passes its parts through one shared
 * function; writing copies them back, with the endpoint as text. The two connectors differ in two
 * ways: a Xero record must have an expiry time to be read, and it carries two values that the
 * credential set does not have.
 */
#include "integration/connectors/oauth/storedCredentials.h"

#include "store/store.h"

namespace tuvek {

namespace {

OAuthCredentials common(const std::string& accessToken, const std::optional<std::string>& refreshToken,
                        const std::optional<std::string>& idToken, const std::optional<std::string>& tokenEndpoint,
                        const std::optional<std::vector<std::string>>& scopes,
                        const std::optional<store::DateTime>& expiration) {
    OAuthCredentials out;
    out.accessToken = accessToken;
    out.refreshToken = refreshToken;
    out.idToken = idToken;
    // Without stored text the QUrl stays empty, and endpointText turns an empty one back into
    // nullopt, so a missing endpoint survives a round trip.
    if (tokenEndpoint) out.tokenEndpoint = QUrl(QString::fromStdString(*tokenEndpoint));
    // A missing list and an empty one become the same here.
    out.scopes = scopes.value_or(std::vector<std::string>{});
    out.expiration = expiration;
    return out;
}

std::optional<std::string> endpointText(const OAuthCredentials& c) {
    if (c.tokenEndpoint.isEmpty()) return std::nullopt;
    // Fully encoded text keeps special characters percent-encoded, so that it can be parsed into a
    // QUrl again by common().
    return c.tokenEndpoint.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

OAuthCredentials credentialsOf(const Credentials& s) {
    return common(s.accessToken, s.refreshToken, s.idToken, s.tokenEndpoint, s.scopes, s.expiration);
}

OAuthCredentials credentialsOf(const XeroCredData& s) {
    // Without this check the record would pass for credentials that never expire, which is what a
    // missing time means in the other overload.
    if (!s.expiration) throw OAuthError("The stored Xero credentials have no expiry time.");
    return common(s.accessToken, s.refreshToken, s.idToken, s.tokenEndpoint, s.scopes, s.expiration);
}

Credentials quickBookRecordOf(const OAuthCredentials& c) {
    Credentials out;
    out.accessToken = c.accessToken;
    out.refreshToken = c.refreshToken;
    out.idToken = c.idToken;
    out.tokenEndpoint = endpointText(c);
    out.scopes = c.scopes;
    out.expiration = c.expiration;
    return out;
}

// The tenant and the expired flag have no place in OAuthCredentials and credentialsOf drops them,
// so the caller must hand them in again whenever a record is rewritten.
XeroCredData xeroRecordOf(const OAuthCredentials& c, std::optional<std::string> tenantId,
                          std::optional<bool> isExpired) {
    XeroCredData out;
    out.accessToken = c.accessToken;
    out.refreshToken = c.refreshToken;
    out.idToken = c.idToken;
    out.tenantId = std::move(tenantId);
    out.tokenEndpoint = endpointText(c);
    out.scopes = c.scopes;
    out.expiration = c.expiration;
    out.isExpired = isExpired;
    return out;
}

std::optional<OAuthCredentials> storedQuickBookCredentials(const store::Box& box) {
    if (box.isEmpty()) return std::nullopt;
    // The empty box is dealt with above, so no record here means an entry of another kind, which
    // must not pass for "not signed in".
    const auto record = box.firstRecord<QuickBookCredentials>();
    if (!record) throw OAuthError("The stored QuickBooks credentials cannot be read.");
    return credentialsOf(record->credentials);
}

// OAuthError has two sources here: an entry that is not a Xero record, and credentialsOf when the
// record has no expiry time.
std::optional<OAuthCredentials> storedXeroCredentials(const store::Box& box) {
    if (box.isEmpty()) return std::nullopt;
    const auto record = box.firstRecord<XeroCredentials>();
    if (!record) throw OAuthError("The stored Xero credentials cannot be read.");
    return credentialsOf(record->credData);
}

}  // namespace tuvek
