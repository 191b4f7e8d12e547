#include "integration/connectors/oauth/providers.h"

#include "runtime/buildSettings.h"

#include <charconv>
#include <stdexcept>

namespace tuvek {

namespace {

QUrl settingUrl(const BuildSettings& settings, const char* name, const char* path) {
    return QUrl(QString::fromStdString(settings.get(name) + path));
}

quint16 portSetting(const BuildSettings& settings, const char* name) {
    const std::string& text = settings.get(name);
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc{} || end != text.data() + text.size() || port > 65535)
        throw std::invalid_argument(std::string(name) + " is not a port number.");
    return static_cast<quint16>(port);
}

}  // namespace

QUrl xeroTokenEndpoint(const BuildSettings& settings) { return settingUrl(settings, "TUVEK_XERO_IDENTITY_URL", "/connect/token"); }

OAuthProvider xeroProvider(const BuildSettings& settings) {
    OAuthProvider p;
    p.name = "xero";
    p.errorTitle = QStringLiteral("XERO OAUTH::");
    p.authorizationEndpoint = settingUrl(settings, "TUVEK_XERO_LOGIN_URL", "/identity/connect/authorize");
    p.tokenEndpoint = xeroTokenEndpoint(settings);
    p.scopes = {"offline_access accounting.transactions openid profile email accounting.contacts accounting.settings"};
    p.listenerPort = portSetting(settings, "TUVEK_XERO_REDIRECT_PORT");
    return p;
}

OAuthProvider quickBookProvider(const BuildSettings& settings) {
    OAuthProvider p;
    p.name = "quickBookOnline";
    p.errorTitle = QStringLiteral("QUICKBOOK OAUTH::");
    p.authorizationEndpoint = settingUrl(settings, "TUVEK_INTUIT_APPCENTER_URL", "/connect/oauth2");
    p.tokenEndpoint = settingUrl(settings, "TUVEK_INTUIT_OAUTH_URL", "/oauth2/v1/tokens/bearer");
    p.scopes = {"com.intuit.quickbooks.accounting"};
    p.listenerPort = portSetting(settings, "TUVEK_QUICKBOOKS_REDIRECT_PORT");
    p.fixedRedirect = settingUrl(settings, "TUVEK_INTUIT_PLAYGROUND_URL", "/v2/OAuth2Playground/RedirectUrl");
    return p;
}

}  // namespace tuvek
