#pragma once

// What the outside services allow. A service that refuses a call (429, or 503
// with Retry-After) takes no request from any run until its pause has passed:
// its Retry-After, else one minute. A connector whose service documents a limit
// of calls a minute sends no more than that within any 60 s; reaching it pauses
// the service the same way. Kept per host, so runs that overlap share it; kept
// in memory, so a restart of the app forgets it.
//
// Threading: the event-loop thread.

#include "store/value.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tuvek {

// Why no more requests go to a host for now.
struct CallLimit {
    enum class Kind {
        refused,  // it answered 429
        busy,     // it answered 503 with Retry-After
        budget,   // the calls a minute its service allows were made
        paused,   // an earlier refusal or budget still holds
    };
    Kind kind = Kind::paused;
    QString host;           // "host:port"
    store::DateTime until;  // local; no request goes to the host before it
    int perMinute = 0;      // the budget, for Kind::budget
};

// In place of a request that may not go, or thrown after the reply that refused it.
class CallLimitReached : public std::runtime_error {
public:
    explicit CallLimitReached(CallLimit limit);
    CallLimit limit;
};

class CallLimits {
public:
    // Refusals ask for no more than this pause; longer ones are taken as
    // this. A service's daily allowance comes back within a day, and a value
    // past it is more likely an error than a wish to hear nothing for days.
    static constexpr std::int64_t kLongestPauseSeconds = 24 * 3600;
    // A refusal without a Retry-After that can be read.
    static constexpr std::int64_t kDefaultPauseSeconds = 60;

    // "host:port" of `url`, the key of its limits.
    static QString hostOf(const QUrl& url);

    // Whether a request to `host` may go at `now` within `perMinute` calls a
    // minute (0: no budget of its own). When it may, it is counted as sent and
    // nullopt comes back; otherwise the limit that stops it. Reaching the
    // budget pauses the host until its oldest call of the minute is a minute
    // old, so the first to reach it gets Kind::budget and later ones
    // Kind::paused.
    std::optional<CallLimit> admit(const QString& host, const store::DateTime& now, int perMinute);

    // The pause `host` is in at `now`, if any (nothing is counted).
    std::optional<CallLimit> pauseOf(const QString& host, const store::DateTime& now) const;

    // A reply of `host` with `status` and `retryAfter` (the header's value,
    // empty when absent), received at `now`: a refusal pauses the host and
    // comes back; any other reply gives nullopt.
    std::optional<CallLimit> noteReply(const QString& host, int status, const QByteArray& retryAfter,
                                       const store::DateTime& now);

    // Whether `limit` is still to be reported to `record`: true once for each
    // pause and record, so runs that meet one pause write one entry between
    // them, and a record saved meanwhile gets its own.
    bool reportOnce(const CallLimit& limit, const std::shared_ptr<const void>& record);

private:
    struct Host {
        std::int64_t pausedUntil = 0;       // µs since the epoch
        std::deque<std::int64_t> sent;      // µs of the calls of the last minute, oldest first
        std::int64_t reportedUntil = 0;     // the pause last reported, and to which record
        std::weak_ptr<const void> reportedTo;
    };
    std::map<QString, Host> hosts_;
};

// The seconds a Retry-After value asks to wait at `now`: delta-seconds or an
// HTTP date in any of its three forms (a date in the past gives 0); nullopt
// when it is neither.
std::optional<std::int64_t> retryAfterSeconds(const QByteArray& value, const store::DateTime& now);

}  // namespace tuvek
