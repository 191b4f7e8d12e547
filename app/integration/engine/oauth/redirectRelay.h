#pragma once

// A local server of this app that already listens on a sign-in's redirect
// port (the REST intake on 8080, the port of the QuickBooks sign-in) takes the
// browser's redirect for that sign-in, which cannot bind the port itself. The
// server answers the redirect path, and any path it has no route for whose
// query holds "code" or "error" (the provider chooses where the browser comes
// back), as the one-shot listener answers any request, and hands the query
// over; the sign-in checks it as it would the listener's (state, error, code).
//
// Threading: the event-loop thread. One for the app, made before and ended
// after the servers and the sign-ins that use it.

#include "integration/engine/oauth/redirectListener.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <map>
#include <optional>
#include <set>

namespace tuvek {

class RedirectRelay : public QObject {
    Q_OBJECT
public:
    // The path a serving server answers for the sign-ins: the path of the
    // local redirect address the sign-ins send (http://localhost:<port>/oauth2redirect).
    static constexpr const char* kPath = "/oauth2redirect";

    // A server of the app listens on `port` of every IPv4 address (the
    // loopback among them), or stops doing so.
    void setServing(quint16 port, bool serving);
    bool serves(quint16 port) const { return serving_.count(port) > 0; }

    // The decoded query of the next redirect that a serving server delivers
    // for `port`, once it has been answered. Throws std::runtime_error when
    // none arrives within `limit` (none: until giveUp()), when the server
    // stops meanwhile, or when another sign-in already waits on the port.
    QCoro::Task<QueryMap> nextRedirect(quint16 port, std::optional<std::chrono::milliseconds> limit);
    // Ends the wait on `port`, if one runs, as its limit does.
    void giveUp(quint16 port);

    // The server, for a redirect on `port` from the loopback address with
    // request target `target` ("/oauth2redirect?code=…", "/?code=…"): hands its query
    // to the sign-in waiting on the port. True when one took it (answer it
    // with status 200, "text/plain" and RedirectListener::kReplyBody); false
    // when none waits (answer as any unknown path).
    bool deliver(quint16 port, const QByteArray& target);

private:
    struct Waiting;
    std::set<quint16> serving_;
    std::map<quint16, Waiting*> waiting_;  // owned by the awaiting coroutine
};

}  // namespace tuvek
