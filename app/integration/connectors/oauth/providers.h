#pragma once

// The sign-in values of the two providers, from the settings of the build.

#include "integration/engine/oauth/oauthSignIn.h"
#include "runtime/buildSettings.h"

namespace tuvek {

// Xero: login service's /identity/connect/authorize, identity service's
// /connect/token, the seven scopes as one element, listener port 8083 with the
// redirect http://localhost:<port>/oauth2redirect.
OAuthProvider xeroProvider(const BuildSettings& settings);
// QuickBooks Online: app-center's /connect/oauth2, OAuth service's
// /oauth2/v1/tokens/bearer, "com.intuit.quickbooks.accounting", listener port
// 8080 and the playground's redirect page.
OAuthProvider quickBookProvider(const BuildSettings& settings);

// The Xero identity service's token endpoint (also the refresh's).
QUrl xeroTokenEndpoint(const BuildSettings& settings);

}  // namespace tuvek
