/*
 * Builds the sign-in values of Xero and QuickBooks by joining fixed paths onto base addresses from
 * the build settings. Both builders go through the same two helpers, one making an address and one
 * reading a port, and a member pointer tells the helper which setting to read. A malformed port
 * setting throws out of the builder, so a half-filled provider is not returned.
 */
#include "integration/connectors/oauth/providers.h"

#include "runtime/buildSettings.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tuvek {

namespace {

using Setting = std::string BuildSettings::*;

// The path is appended as it stands and each path here starts with "/", so a base setting should
// not end in one: the address would then hold "//".
QUrl settingUrl(const BuildSettings& settings, Setting setting, const char* path) {
    return QUrl(QString::fromStdString(settings.*setting + path));
}

// The whole text must be decimal digits: "8083" gives 8083, while "", " 8083", "80a" and "65536"
// throw.
quint16 portSetting(const BuildSettings& settings, Setting setting) {
    const std::string& text = settings.*setting;
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars also succeeds on a leading number with other text after it, hence the test of
    // `end`. The range test must precede the cast, which would turn 65536 into 0.
    if (ec != std::errc{} || end != text.data() + text.size() || port > 65535)
        throw std::invalid_argument(
            std::string(std::ranges::find(BuildSettings::fields(), setting, &BuildSettings::Field::member)->name) +
            " is not a port number.");
    return static_cast<quint16>(port);
}

}  // namespace

QUrl xeroTokenEndpoint(const BuildSettings& settings) {
    return settingUrl(settings, &BuildSettings::xeroIdentityUrl, "/connect/token");
}

OAuthProvider xeroProvider(const BuildSettings& settings) {
    OAuthProvider p;
    p.name = "xero";
    p.errorTitle = QStringLiteral("XERO OAUTH::");
    p.authorizationEndpoint = settingUrl(settings, &BuildSettings::xeroLoginUrl, "/identity/connect/authorize");
    p.tokenEndpoint = xeroTokenEndpoint(settings);
    p.scopes = {"offline_access accounting.transactions openid profile email accounting.contacts accounting.settings"};
    p.listenerPort = portSetting(settings, &BuildSettings::xeroRedirectPort);
    return p;
}

OAuthProvider quickBookProvider(const BuildSettings& settings) {
    OAuthProvider p;
    p.name = "quickBookOnline";
    p.errorTitle = QStringLiteral("QUICKBOOK OAUTH::");
    p.authorizationEndpoint = settingUrl(settings, &BuildSettings::intuitAppcenterUrl, "/connect/oauth2");
    p.tokenEndpoint = settingUrl(settings, &BuildSettings::intuitOauthUrl, "/oauth2/v1/tokens/bearer");
    p.scopes = {"com.intuit.quickbooks.accounting"};
    p.listenerPort = portSetting(settings, &BuildSettings::quickbooksRedirectPort);
    // Set for this provider only; xeroProvider leaves the member at its default.
    p.fixedRedirect = settingUrl(settings, &BuildSettings::intuitPlaygroundUrl, "/v2/OAuth2Playground/RedirectUrl");
    return p;
}

}  // namespace tuvek
