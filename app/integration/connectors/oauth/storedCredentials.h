#pragma once

// The OAuth credential set to and from the records the connectors keep in
// their credential boxes (QuickBooks "QuickBookCred", Xero "XeroCredentials").

#include "models/accountingCredentials.h"
#include "integration/engine/oauth/oauthClient.h"

#include <optional>
#include <string>

namespace tuvek {

namespace store {
class Box;
}

// A stored record without expiry time never expires.
OAuthCredentials credentialsOf(const Credentials& stored);
// Throws OAuthError when the record has no expiry time.
OAuthCredentials credentialsOf(const XeroCredData& stored);

Credentials quickBookRecordOf(const OAuthCredentials& credentials);
XeroCredData xeroRecordOf(const OAuthCredentials& credentials, std::optional<std::string> tenantId,
                          std::optional<bool> isExpired);

// Position 0 of the connector's credential box, whatever its key; none when
// the box is empty. Throws when the entry is not the connector's record.
std::optional<OAuthCredentials> storedQuickBookCredentials(const store::Box& box);
std::optional<OAuthCredentials> storedXeroCredentials(const store::Box& box);

}  // namespace tuvek
