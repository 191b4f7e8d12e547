#pragma once

// The browser sign-in of the accounting connectors: makes the OAuth client of
// a run from the stored credentials, or has the user sign in through the
// default browser with a one-shot redirect listener on the loopback address,
// or, where a server of this app already listens on the redirect port (the
// REST intake on QuickBooks' 8080), through that server (RedirectRelay).
//
// One sign-in per connector waits in the browser at a time, for at most
// `limit`; a run that finds one waiting is skipped (SignInPending).
//
// Threading: the event-loop thread. The object is app-wide and must outlive
// every run that awaits createClient.

#include "integration/engine/oauth/oauthClient.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tuvek {

class HttpClient;
class Logs;
class PeriodicTimer;
class RedirectRelay;
class UrlLauncher;
namespace platform {
class ProcessTable;
}

// What differs between the providers.
struct OAuthProvider {
    std::string name;  // tells the pending sign-ins apart
    QString errorTitle;  // error-log title of a failed sign-in
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    std::vector<std::string> scopes;
    quint16 listenerPort = 0;
    // The redirect address sent to the provider; none:
    // http://localhost:<bound port>/oauth2redirect.
    std::optional<QUrl> fixedRedirect;
};

// A sign-in of this provider is already waiting in the browser.
class SignInPending : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OAuthSignIns {
public:
    static constexpr std::chrono::minutes kDefaultLimit{15};

    // Without a launcher: a SystemUrlLauncher without desktop handler (xdg-open).
    OAuthSignIns(HttpClient& http, const Clock& clock, Logs& logs, std::function<void()> stopTimer,
                 std::shared_ptr<UrlLauncher> launcher = {},
                 std::shared_ptr<const platform::ProcessTable> processes = {});

    // The browser opener of later sign-ins (main passes the desktop's).
    void setLauncher(std::shared_ptr<UrlLauncher> launcher);
    // The app's servers that may hold a redirect port; null: none. It must
    // outlive this object.
    void setRelay(RedirectRelay* relay) { relay_ = relay; }

    // Reads the stored credential set (`readStored` may throw for a record it
    // cannot use) and makes the client of it; with none stored, signs in.
    // A failure writes an error entry under the provider's title, stops the
    // timer and, when the listener could not bind, frees the port from a
    // stale copy of this app; then the error is raised again. Throws
    // SignInPending, without any of that, while another sign-in of the
    // provider waits.
    QCoro::Task<OAuthClient> createClient(OAuthProvider provider, std::string clientId, std::string clientSecret,
                                          std::function<std::optional<OAuthCredentials>()> readStored);

    bool isPending(const std::string& provider) const { return pending_.count(provider) > 0; }

    std::chrono::milliseconds limit = kDefaultLimit;
    // What measures `limit` for each sign-in: the first expiry gives the
    // sign-in up. A Qt timer when empty; tests hand in one they fire by hand.
    std::function<std::unique_ptr<PeriodicTimer>()> limitTimer;

private:
    QCoro::Task<OAuthClient> signIn(const OAuthProvider& provider, const std::string& clientId,
                                    const std::string& clientSecret);
    void redirect(const QUrl& authorizationUrl);
    void fail(const OAuthProvider& provider, const std::string& text);

    HttpClient& http_;
    const Clock& clock_;
    std::shared_ptr<UrlLauncher> launcher_;
    Logs& logs_;
    std::function<void()> stopTimer_;
    std::shared_ptr<const platform::ProcessTable> processes_;
    RedirectRelay* relay_ = nullptr;
    std::set<std::string> pending_;
};

}  // namespace tuvek
