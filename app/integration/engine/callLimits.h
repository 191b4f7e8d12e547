#pragma once

// What the outside services allow. A service that refuses a call (429, or 503
// with Retry-After) takes no request from any run until its pause has passed:
// its Retry-After, else one minute, doubled by each further refusal in a row up
// to an hour (a daily allowance spent answers 429 without Retry-After for the
// rest of its day). A connector whose service documents a limit of calls a
// minute sends no more than that within any 60 s; reaching it pauses the
// service the same way. Kept per host, so runs that overlap share it. The
// pauses of refusals are handed to a keeper (the app stores them), so a
// restart within one sends nothing either; a pause that began later than now
// (the clock was put back) ends.
//
// Threading: the event-loop thread.

#include "store/value.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <functional>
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
    bool backOff = false;   // refused without a Retry-After: a further refusal doubles the wait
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
    // A refusal without a Retry-After that can be read: the first of a row.
    static constexpr std::int64_t kDefaultPauseSeconds = 60;
    // Each further one in the row doubles it, up to this. An hour keeps a
    // spent daily allowance to about 20 refused requests for the rest of the
    // day, and the sales at most an hour late once the service answers again
    // (the app cannot know when the service's day ends).
    static constexpr std::int64_t kLongestBackOffSeconds = 3600;

    // What a keeper stores of a host's pause, and gives back after a restart.
    struct Kept {
        std::int64_t sinceMicros = 0;  // the last refusal's arrival
        std::int64_t untilMicros = 0;  // no request before it
        std::int64_t refusals = 0;     // in a row, so far
        bool reported = false;         // its failed-fetch entry was written
    };
    // Called whenever a host's kept pause changes; nullopt: it has none now.
    using Keeper = std::function<void(const QString& host, const std::optional<Kept>& pause)>;
    void setKeeper(Keeper keeper) { keeper_ = std::move(keeper); }
    // A pause kept before a restart; `reportedTo` is the record its entry
    // went to when it was reported. One longer than the longest pause (a
    // clock put back since) is cut to it.
    void restore(const QString& host, const Kept& pause, const std::shared_ptr<const void>& reportedTo);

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
    std::optional<CallLimit> pauseOf(const QString& host, const store::DateTime& now);

    // A reply of `host` with `status` and `retryAfter` (the header's value,
    // empty when absent), received at `now` to a request sent at `sentAt`
    // (default: `now`): a refusal pauses the host and comes back; any other
    // reply gives nullopt and ends the row of refusals. Replies to requests
    // sent before the row's last refusal came are of the same step: they
    // neither lengthen the row nor end it.
    std::optional<CallLimit> noteReply(const QString& host, int status, const QByteArray& retryAfter,
                                       const store::DateTime& now, std::optional<store::DateTime> sentAt = std::nullopt);

    // Whether `limit` is still to be reported to `record`: true once for each
    // row of refusals (or budget pause) and record, so the runs that meet one
    // write one entry between them, and a record saved meanwhile gets its own.
    bool reportOnce(const CallLimit& limit, const std::shared_ptr<const void>& record);

private:
    struct Host {
        std::int64_t pausedUntil = 0;       // µs since the epoch
        std::int64_t pausedSince = 0;       // when the pause was last set
        std::int64_t refusals = 0;          // in a row; 0 when the last reply was none
        std::uint64_t episode = 0;          // counts rows of refusals and budget pauses
        std::deque<std::int64_t> sent;      // µs of the calls of the last minute, oldest first
        std::uint64_t reportedEpisode = 0;  // the row or pause last reported, and to which record
        std::weak_ptr<const void> reportedTo;
    };
    // `host` as it stands at `now`: a pause set later than now ends, and so
    // do calls counted later than now (the clock was put back).
    Host& at(const QString& host, std::int64_t now);
    void keep(const QString& host, const Host& h) const;
    std::map<QString, Host> hosts_;
    Keeper keeper_;
};

// The instant (µs) of an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", or its
// two older forms); none for a text that is none.
std::optional<std::int64_t> httpDateMicros(const QByteArray& value);
// The seconds a Retry-After value asks to wait at `now`: delta-seconds or an
// HTTP date in any of its three forms (a date in the past gives 0); nullopt
// when it is neither.
std::optional<std::int64_t> retryAfterSeconds(const QByteArray& value, const store::DateTime& now);

}  // namespace tuvek
