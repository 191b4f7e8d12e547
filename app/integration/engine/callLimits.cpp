#include "integration/engine/callLimits.h"

#include "text/isoTime.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace tuvek {

namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;

std::string limitText(const CallLimit& limit) {
    return limit.host.toStdString() + " takes no request before " + isoText(limit.until) +
           ": the service's call limit was reached.";
}

}  // namespace

CallLimitReached::CallLimitReached(CallLimit limit_) : std::runtime_error(limitText(limit_)), limit(std::move(limit_)) {}

QString CallLimits::hostOf(const QUrl& url) {
    return url.host(QUrl::FullyEncoded).toLower() + u':' + QString::number(url.port(url.scheme() == u"https" ? 443 : 80));
}

CallLimits::Host& CallLimits::at(const QString& host, std::int64_t now) {
    Host& h = hosts_[host];
    if (h.pausedSince > now) {
        // Set under a clock that has since been put back: it would hold for
        // as long as the clock ran ahead.
        const bool kept = h.refusals > 0;
        h.pausedUntil = 0;
        h.pausedSince = 0;
        h.refusals = 0;
        if (kept && keeper_) keeper_(host, std::nullopt);
    }
    while (!h.sent.empty() && h.sent.back() > now) h.sent.pop_back();
    return h;
}

void CallLimits::keep(const QString& host, const Host& h) const {
    if (!keeper_) return;
    if (h.refusals == 0) {
        keeper_(host, std::nullopt);
        return;
    }
    const bool reported = h.reportedEpisode == h.episode && !h.reportedTo.expired();
    keeper_(host, Kept{h.pausedSince, h.pausedUntil, h.refusals, reported});
}

void CallLimits::restore(const QString& host, const Kept& pause, const std::shared_ptr<const void>& reportedTo) {
    if (pause.refusals <= 0 || pause.untilMicros <= pause.sinceMicros) return;
    Host& h = hosts_[host];
    h.pausedSince = pause.sinceMicros;
    h.pausedUntil = std::min(pause.untilMicros, pause.sinceMicros + kLongestPauseSeconds * kSecond);
    h.refusals = pause.refusals;
    h.episode += 1;
    if (pause.reported && reportedTo) {
        h.reportedEpisode = h.episode;
        h.reportedTo = reportedTo;
    }
}

std::optional<CallLimit> CallLimits::admit(const QString& host, const store::DateTime& now, int perMinute) {
    Host& h = at(host, now.micros);
    if (now.micros < h.pausedUntil) return CallLimit{CallLimit::Kind::paused, host, {h.pausedUntil, false}, perMinute};
    while (!h.sent.empty() && h.sent.front() <= now.micros - kMinute) h.sent.pop_front();
    if (perMinute > 0 && h.sent.size() >= static_cast<std::size_t>(perMinute)) {
        h.pausedUntil = h.sent.front() + kMinute;
        h.pausedSince = now.micros;
        ++h.episode;
        return CallLimit{CallLimit::Kind::budget, host, {h.pausedUntil, false}, perMinute};
    }
    h.sent.push_back(now.micros);
    return std::nullopt;
}

std::optional<CallLimit> CallLimits::pauseOf(const QString& host, const store::DateTime& now) {
    const auto it = hosts_.find(host);
    if (it == hosts_.end()) return std::nullopt;
    const Host& h = at(host, now.micros);
    if (now.micros >= h.pausedUntil) return std::nullopt;
    return CallLimit{CallLimit::Kind::paused, host, {h.pausedUntil, false}, 0};
}

std::optional<CallLimit> CallLimits::noteReply(const QString& host, int status, const QByteArray& retryAfter,
                                               const store::DateTime& now, std::optional<store::DateTime> sentAt) {
    Host& h = at(host, now.micros);
    // Sent before the row's last refusal came: one step with it.
    const bool sameStep = h.refusals > 0 && sentAt.value_or(now).micros <= h.pausedSince;
    std::optional<std::int64_t> asked = retryAfter.isEmpty() ? std::nullopt : retryAfterSeconds(retryAfter, now);
    const bool readable = asked.has_value();
    // No wait at all (0, or a date already past by our clock) is no pause to
    // keep to: the refusals back off as without one, or every run is refused.
    if (asked && *asked <= 0) asked.reset();
    CallLimit::Kind kind;
    if (status == 429)
        kind = CallLimit::Kind::refused;
    else if (status == 503 && readable)
        kind = CallLimit::Kind::busy;
    else {
        if (h.refusals > 0 && !sameStep) {
            h.refusals = 0;
            keep(host, h);
        }
        return std::nullopt;
    }
    if (!sameStep) {
        if (h.refusals == 0) ++h.episode;
        ++h.refusals;
    }
    // A refusal of a request sent with the one that set the pause: it asks
    // for nothing more.
    if (sameStep && !asked) return CallLimit{kind, host, {h.pausedUntil, false}, 0, true};
    std::int64_t seconds;
    if (asked) {
        seconds = std::min(*asked, kLongestPauseSeconds);
    } else {
        // 1, 2, 4, … minutes while the refusals go on.
        seconds = kDefaultPauseSeconds;
        for (std::int64_t i = 1; i < h.refusals && seconds < kLongestBackOffSeconds; ++i) seconds *= 2;
        seconds = std::min(seconds, kLongestBackOffSeconds);
    }
    // A pause already longer (another run's refusal) stays.
    h.pausedUntil = std::max(h.pausedUntil, now.micros + seconds * kSecond);
    h.pausedSince = std::max(h.pausedSince, now.micros);
    keep(host, h);
    return CallLimit{kind, host, {h.pausedUntil, false}, 0, !asked};
}

bool CallLimits::reportOnce(const CallLimit& limit, const std::shared_ptr<const void>& record) {
    Host& h = hosts_[limit.host];
    if (h.reportedEpisode == h.episode && h.reportedTo.lock() == record) return false;
    h.reportedEpisode = h.episode;
    h.reportedTo = record;
    if (h.refusals > 0) keep(limit.host, h);
    return true;
}

namespace {

// An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT", or the older
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994"; any of
// them in UTC. The weekday is passed over. Invalid when it is none.
QDateTime httpDate(const QByteArray& value) {
    const QString text = QString::fromLatin1(value).simplified();
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0) return {};
    const QString rest = text.mid(blank + 1);
    const QLocale c = QLocale::c();
    QDateTime at;
    if (rest.endsWith(u" GMT")) {
        const QString bare = rest.chopped(4);
        at = c.toDateTime(bare, QStringLiteral("dd MMM yyyy HH:mm:ss"));
        if (!at.isValid()) {
            at = c.toDateTime(bare, QStringLiteral("dd-MMM-yy HH:mm:ss"));
            // Two digits of the year: the one of the century that is not past 1969.
            if (at.isValid() && at.date().year() < 1970) at = at.addYears(100);
        }
    } else {
        at = c.toDateTime(rest, QStringLiteral("MMM d HH:mm:ss yyyy"));
    }
    if (at.isValid()) at.setTimeZone(QTimeZone::utc());
    return at;
}

}  // namespace

std::optional<std::int64_t> httpDateMicros(const QByteArray& value) {
    const QDateTime at = httpDate(value.trimmed());
    if (!at.isValid()) return std::nullopt;
    return at.toMSecsSinceEpoch() * 1000;
}

std::optional<std::int64_t> retryAfterSeconds(const QByteArray& value, const store::DateTime& now) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Digits past any sensible pause are still a long pause, not an overflow.
        if (text.size() > 9) return CallLimits::kLongestPauseSeconds;
        return text.toLongLong();
    }
    // An HTTP date, else one with a numeric zone ("… +0000").
    QDateTime at = httpDate(text);
    if (!at.isValid()) at = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
    if (!at.isValid()) return std::nullopt;
    const std::int64_t seconds = (at.toMSecsSinceEpoch() * 1000 - now.micros + kSecond - 1) / kSecond;
    return std::max<std::int64_t>(seconds, 0);
}

}  // namespace tuvek
