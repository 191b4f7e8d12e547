#include "integration/engine/callLimits.h"

#include "text/isoTime.h"

#include <QDateTime>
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

std::optional<CallLimit> CallLimits::admit(const QString& host, const store::DateTime& now, int perMinute) {
    Host& h = hosts_[host];
    if (now.micros < h.pausedUntil) return CallLimit{CallLimit::Kind::paused, host, {h.pausedUntil, false}, perMinute};
    while (!h.sent.empty() && h.sent.front() <= now.micros - kMinute) h.sent.pop_front();
    if (perMinute > 0 && h.sent.size() >= static_cast<std::size_t>(perMinute)) {
        h.pausedUntil = h.sent.front() + kMinute;
        return CallLimit{CallLimit::Kind::budget, host, {h.pausedUntil, false}, perMinute};
    }
    h.sent.push_back(now.micros);
    return std::nullopt;
}

std::optional<CallLimit> CallLimits::noteReply(const QString& host, int status, const QByteArray& retryAfter,
                                               const store::DateTime& now) {
    const std::optional<std::int64_t> asked = retryAfter.isEmpty() ? std::nullopt : retryAfterSeconds(retryAfter, now);
    CallLimit::Kind kind;
    if (status == 429)
        kind = CallLimit::Kind::refused;
    else if (status == 503 && asked)
        kind = CallLimit::Kind::busy;
    else
        return std::nullopt;
    const std::int64_t seconds = std::min(asked.value_or(kDefaultPauseSeconds), kLongestPauseSeconds);
    Host& h = hosts_[host];
    // A pause already longer (another run's refusal) stays.
    h.pausedUntil = std::max(h.pausedUntil, now.micros + seconds * kSecond);
    return CallLimit{kind, host, {h.pausedUntil, false}, 0};
}

std::optional<std::int64_t> retryAfterSeconds(const QByteArray& value, const store::DateTime& now) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Digits past any sensible pause are still a long pause, not an overflow.
        if (text.size() > 9) return CallLimits::kLongestPauseSeconds;
        return text.toLongLong();
    }
    // The HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), else one with a
    // numeric zone ("… +0000").
    QDateTime at;
    if (text.endsWith(" GMT"))
        at = QDateTime::fromString(QString::fromLatin1(text.chopped(4)), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (at.isValid())
        at.setTimeZone(QTimeZone::utc());
    else
        at = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
    if (!at.isValid()) return std::nullopt;
    const std::int64_t seconds = (at.toMSecsSinceEpoch() * 1000 - now.micros + kSecond - 1) / kSecond;
    return std::max<std::int64_t>(seconds, 0);
}

}  // namespace tuvek
