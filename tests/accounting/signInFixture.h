/*
 * Sets up an OAuth sign-in in which the fake server plays the provider and a fake launcher the
 * browser. The constructor points both endpoints at the server and starts a schedule that does
 * nothing, so a test can see whether a failed sign-in stops it. A test may change the provider or
 * the launcher's answer before it calls signIn(), and reads the opened address back afterwards.
 */
#pragma once

// A sign-in of a provider served by the fake server, with a fake browser.

#include "accounting/fakeLauncher.h"
#include "support/connectors/connectorTestBed.h"
#include "integration/engine/oauth/oauthSignIn.h"

#include <QUrlQuery>

namespace tuvek {

using testing::FakeLauncher;
using testing::ScriptedReply;

constexpr const char* kTokenReply =
    R"({"access_token":"A","token_type":"Bearer","expires_in":1800,"refresh_token":"R","id_token":"I","scope":"openid email"})";

class OAuthSignInTest : public testing::ConnectorTestBed {
protected:
    OAuthSignInTest() {
        signIns = std::make_unique<OAuthSignIns>(http, clock, *logs, [this] { timer->stopTimer(); }, launcher);
        provider.name = "xero";
        provider.errorTitle = QStringLiteral("XERO OAUTH::");
        provider.authorizationEndpoint = QUrl(server.baseUrl() + QStringLiteral("/identity/connect/authorize"));
        provider.tokenEndpoint = QUrl(server.baseUrl() + QStringLiteral("/connect/token"));
        provider.scopes = {"offline_access openid"};
        // Port 0 lets the system pick a free port, so tests do not collide.
        provider.listenerPort = 0;
        timer->setDuration(std::chrono::minutes(5));
        timer->startTimer([](const ScheduleWindow&) {});
    }

    QCoro::Task<OAuthClient> signIn(std::optional<OAuthCredentials> stored = std::nullopt) {
        // The lambda holds its own copy, because the parameter is gone once signIn() has returned
        // the task.
        return signIns->createClient(provider, "client-id", "client-secret", [stored] { return stored; });
    }

    QUrlQuery authorization(int i = 0) const { return QUrlQuery(launcher->opened.at(i)); }

    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::unique_ptr<OAuthSignIns> signIns;
    OAuthProvider provider;
};

}  // namespace tuvek
