/*
 * Sends the authority a periodic request with the stored user's token and logs each answer whose
 * status is not 200. checkLiveMethod() arms the timer, whose ticks call runCheck(); that starts a
 * coroutine nobody awaits and returns at its first wait. The coroutine's frame holds the handle
 * from work_.begin() until the check ends, and this is how whenIdle() knows of it.
 */
#include "states/liveCheck.h"

#include "models/boxNames.h"
#include "runtime/periodicTimer.h"
#include "services/authorityClient.h"
#include "services/logs.h"
#include "states/envState.h"
#include "store/store.h"
#include "text/redaction.h"

#include <cstdio>

namespace tuvek {

LiveCheck::LiveCheck(store::Store& store, AuthorityClient& authority, Logs& logs, std::chrono::seconds period,
                     std::unique_ptr<PeriodicTimer> timer, QObject* parent)
    : QObject(parent), store_(store), authority_(authority), logs_(logs), period_(period), timer_(std::move(timer)) {}

LiveCheck::~LiveCheck() = default;

void LiveCheck::stop() {
    work_.stop();
    timer_->stop();
}

QCoro::Task<bool> LiveCheck::whenIdle(std::chrono::milliseconds limit) { return work_.whenIdle(limit); }

void LiveCheck::checkLiveMethod(bool dispose) {
    if (work_.stopped()) return;
    try {
        // Made anew at each start and kept by the callback, so tick numbers begin again at 1.
        auto ticks = std::make_shared<int>(0);
        // The floor of one second covers a zero or negative period: 0 s becomes 1000 ms, while
        // 1800 s stays as it is.
        timer_->start(std::max<std::chrono::milliseconds>(period_, std::chrono::seconds(1)), [this, dispose, ticks] {
            // Must come before isActive() is read, so that a single check reports false as its
            // timer state.
            if (dispose) timer_->stop();
            runCheck(++*ticks, timer_->isActive());
        });
    } catch (const std::exception& e) {
        logs_.createLog(QStringLiteral("CheckLiveMethod()::Error"), QString::fromUtf8(e.what()));
    }
}

void LiveCheck::runCheck(int tick, bool active) {
    if (work_.stopped()) return;
    // Fire and forget: nothing here touches this object after the first wait;
    // the services it uses stay until main has awaited whenIdle().
    [](store::Store& store, AuthorityClient& authority, Logs& logs, int tick, bool active,
       [[maybe_unused]] std::shared_ptr<void> busy) -> QCoro::Task<void> {
        // With no caller awaiting the result, other exceptions, such as one from reading the user,
        // have to end in the outer catch.
        try {
            QUrl url;
            try {
                url = authority.syncTuvekUrl();
            } catch (const NoEnvironmentError&) {
                co_return;  // nobody has chosen an environment on this machine yet
            }
            const std::shared_ptr<UserAuth> user = signedInUser(store);
            // With no user or no token the request still goes out, carrying the word null as its
            // token.
            const QString token = user && user->token ? QString::fromStdString(*user->token) : QStringLiteral("null");
            HttpResponse response;
            try {
                response = co_await authority.syncTuvek(token);
            } catch (const NetworkError&) {
                co_return;  // no answer: not reported, the timer goes on
            }
            if (response.status == 200) {
                std::printf("SYNC LIVE::%s\n", response.body.constData());
                std::fflush(stdout);
                co_return;
            }
            // Reached for any status but 200, so a 401 and a 500 are logged alike.
            const QString request = QStringLiteral("GET ") + redactedUrl(url);
            const QString status = QString::number(response.status);
            std::printf("token: headers\n%s\tStatusCode: %s\n", request.toUtf8().constData(), status.toUtf8().constData());
            std::fflush(stdout);
            logs.createLog(request + QStringLiteral("\nStatusCode: ") + status + QStringLiteral("\nHeaders:") +
                               headerText(AuthorityClient::bearerHeaders(token)),
                           QStringLiteral("CheckLiveMethod()TIMER::") + QString::number(tick) + QLatin1Char('\t') +
                               (active ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('\n'));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "live check: %s\n", e.what());
        }
    }(store_, authority_, logs_, tick, active, work_.begin());
}

}  // namespace tuvek
