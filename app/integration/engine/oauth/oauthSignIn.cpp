/*
 * Produces the OAuth client of a run, either from stored credentials or by taking the user through
 * the browser. createClient() marks the provider as pending and awaits signIn(), which picks who
 * receives the redirect, opens the authorization address, waits under a time limit and exchanges
 * the code. Errors other than SignInPending pass through fail() before createClient() raises them
 * again. The receiver has to be chosen first, because the redirect address sent to the provider
 * contains its port.
 */
#include "integration/engine/oauth/oauthSignIn.h"

#include "services/logs.h"
#include "platform/processPorts.h"
#include "platform/urlLauncher.h"
#include "integration/engine/oauth/clearPort.h"
#include "integration/engine/oauth/redirectListener.h"
#include "integration/engine/oauth/redirectRelay.h"
#include "runtime/periodicTimer.h"

#include <QDebug>

#include <QCoro/QCoroTimer>

#include <exception>
#include <utility>

namespace tuvek {

namespace {

// fail() recognises a bind error by this text alone, so it must stay a substring of what the
// redirect listener throws; otherwise the port is no longer cleared.
constexpr const char* kBindFailure = "Failed to create server socket";

// Marks a provider's sign-in as waiting for as long as the mark lives.
class PendingMark {
public:
    // The set holds a name once, so a second mark of the same name would be undone by whichever
    // mark ends first. createClient() therefore checks isPending() before it makes one.
    PendingMark(std::set<std::string>& pending, std::string name) : pending_(pending), name_(std::move(name)) {
        pending_.insert(name_);
    }
    ~PendingMark() { pending_.erase(name_); }
    PendingMark(const PendingMark&) = delete;
    PendingMark& operator=(const PendingMark&) = delete;

private:
    std::set<std::string>& pending_;
    std::string name_;
};

}  // namespace

OAuthSignIns::OAuthSignIns(HttpClient& http, const Clock& clock, Logs& logs, std::function<void()> stopTimer,
                           std::shared_ptr<UrlLauncher> launcher,
                           std::shared_ptr<const platform::ProcessTable> processes)
    : http_(http),
      clock_(clock),
      logs_(logs),
      stopTimer_(std::move(stopTimer)),
      processes_(processes ? std::move(processes) : std::make_shared<const platform::ProcessTable>()) {
    setLauncher(std::move(launcher));
}

void OAuthSignIns::setLauncher(std::shared_ptr<UrlLauncher> launcher) {
    launcher_ = launcher ? std::move(launcher) : std::make_shared<SystemUrlLauncher>();
}

QCoro::Task<OAuthClient> OAuthSignIns::createClient(OAuthProvider provider, std::string clientId,
                                                    std::string clientSecret,
                                                    std::function<std::optional<OAuthCredentials>()> readStored) {
    std::exception_ptr failure;
    std::string text;
    try {
        std::optional<OAuthCredentials> stored = readStored();
        // A stored set is used as it is; its expiry is not looked at here.
        if (stored) co_return OAuthClient(std::move(*stored), std::move(clientId), std::move(clientSecret));
        // Nothing suspends between this check and the mark, so two runs on the event-loop thread
        // cannot both get past it.
        if (isPending(provider.name))
            throw SignInPending("A sign-in is already waiting in the browser; this run is skipped.");
        PendingMark mark(pending_, provider.name);
        // signIn() takes references; they point into this coroutine's frame, which lives until the
        // await is over.
        QCoro::Task<OAuthClient> signingIn = signIn(provider, clientId, clientSecret);
        OAuthClient client = co_await signingIn;
        co_return client;
    } catch (const SignInPending&) {
        // The sign-in already waiting goes on, so this skipped run must neither log an error nor
        // stop the timer.
        throw;
    } catch (const std::exception& e) {
        failure = std::current_exception();
        text = e.what();
    }
    // Unwinding has destroyed the mark by now, so the provider no longer counts as pending while
    // the failure is handled.
    fail(provider, text);
    std::rethrow_exception(failure);
}

QCoro::Task<OAuthClient> OAuthSignIns::signIn(const OAuthProvider& provider, const std::string& clientId,
                                              const std::string& clientSecret) {
    // Back to the event loop first: a start launches its first run before it
    // sets the schedule, and a failure here must stop that schedule.
    QCoro::Task<> yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await yielding;
    // A server of ours on the port (the intake) takes the redirect: the port
    // cannot be bound beside it.
    RedirectRelay* relay = relay_ && provider.listenerPort != 0 && relay_->serves(provider.listenerPort) ? relay_ : nullptr;
    std::unique_ptr<RedirectListener> listener;
    if (!relay) listener = std::make_unique<RedirectListener>(provider.listenerPort);
    const quint16 port = listener ? listener->port() : provider.listenerPort;
    const QUrl redirectUri = provider.fixedRedirect.value_or(
        QUrl(QStringLiteral("http://localhost:%1%2").arg(port).arg(QLatin1String(RedirectRelay::kPath))));
    // The grant holds the code verifier, redirect address and state of this attempt, so the same
    // object must later handle the response.
    AuthorizationCodeGrant grant(clientId, provider.authorizationEndpoint, provider.tokenEndpoint, clientSecret);
    const QUrl url = grant.authorizationUrl(redirectUri, provider.scopes, randomUrlSafeText(32));
    // No co_await stands between opening the browser and registering the wait below; the relay
    // turns away a redirect that nobody waits for.
    redirect(url);
    // Declared after the listener, so it goes first: its expiry uses the listener.
    std::unique_ptr<PeriodicTimer> giveUp = limitTimer ? limitTimer() : std::make_unique<QtPeriodicTimer>();
    // The timer is periodic, hence the stop on its first expiry. The captured references stay
    // valid because they name locals of this suspended coroutine. Giving up makes the await below
    // throw.
    giveUp->start(limit, [&giveUp, &listener, relay, port] {
        giveUp->stop();
        if (listener) listener->giveUp();
        else relay->giveUp(port);
    });
    QCoro::Task<QueryMap> listening = listener ? listener->listen(std::nullopt) : relay->nextRedirect(port, std::nullopt);
    QueryMap parameters = co_await listening;
    // The timer must go before the listener: once the listener is null, an expiry would take the
    // relay branch, where relay is null too. The limit thus covers the wait for the browser and
    // not the code exchange.
    giveUp.reset();
    listener.reset();
    QCoro::Task<OAuthClient> exchanging = grant.handleAuthorizationResponse(std::move(parameters), http_, clock_);
    OAuthClient client = co_await exchanging;
    co_return client;
}

void OAuthSignIns::redirect(const QUrl& authorizationUrl) {
    // A failed launch does not end the sign-in; signIn() keeps waiting until a redirect arrives or
    // the limit expires.
    if (launcher_->canOpen(authorizationUrl) && launcher_->open(authorizationUrl)) return;
    qDebug().noquote() << "cant launch url ";
}

void OAuthSignIns::fail(const OAuthProvider& provider, const std::string& text) {
    logs_.createLog(provider.errorTitle, QString::fromStdString(text));
    if (stopTimer_) stopTimer_();
    // Errors other than a failed bind end here, leaving the processes on the port alone.
    if (text.find(kBindFailure) == std::string::npos) return;
    const ClearPortOutcome outcome = clearPort(provider.listenerPort, *processes_);
    if (outcome.kind == ClearPortOutcome::heldByOther)
        logs_.createLog(provider.errorTitle, QString::fromStdString(outcome.text));
}

}  // namespace tuvek
