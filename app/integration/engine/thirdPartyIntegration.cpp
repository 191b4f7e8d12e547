#include "integration/engine/thirdPartyIntegration.h"

#include "integration/engine/runEnd.h"

#include "services/logs.h"
#include "text/isoTime.h"

#include <QDebug>

#include <exception>
#include <stdexcept>

namespace tuvek {

namespace {

// Far beyond any schedule the page offers, and safe to add to a time.
constexpr std::int64_t kLongestScheduleMs = 100LL * 366 * 24 * 3600 * 1000;

// "<local ISO time> Failed! <text>", a failedFetches entry.
std::string failedFetchMessage(const Clock& clock, const std::string& errorText) {
    return isoText(clock.now()) + " Failed! " + errorText;
}

// A failed start or run: an error-log entry and one more of the record's failures.
void recordFailure(IntegrationServices& services, const std::shared_ptr<ThirdPartyConfig>& config,
                   const std::string& errorText) {
    services.configs.addFailedFetch(config, failedFetchMessage(services.clock, errorText));
}

std::string missingSettingText(ThirdPartyIntegrationType system) {
    return "A setting the " + std::string(integrationTypeName(system)) + " integration requires is not set.";
}

// The window a run that did not read it whole read is read again by the
// next tick (plan::AfterRun::readWindowAgain).
void readWindowAgain(IntegrationServices& services, const RunContext& ctx) {
    try {
        services.timer.readAgainFrom(ctx.window.previousScheduledTime);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Integration run:" << e.what();
    }
}

// The failed-fetch entry of a run that `limit` stopped: "<system>: …".
std::string callLimitText(const std::string& system, const CallLimit& limit) {
    std::string why;
    switch (limit.kind) {
    case CallLimit::Kind::refused: why = " answered 429 Too Many Requests"; break;
    case CallLimit::Kind::busy: why = " answered 503 Service Unavailable with a Retry-After"; break;
    case CallLimit::Kind::budget:
        why = " has had the " + std::to_string(limit.perMinute) + " calls a minute its service allows";
        break;
    case CallLimit::Kind::paused: why = " is paused after reaching its call limit"; break;
    }
    // One entry for a row of refusals: it says how the waits go on.
    const std::string further = limit.backOff ? " (each further refusal in a row doubles the wait, up to " +
                                                    std::to_string(CallLimits::kLongestBackOffSeconds / 60) + " minutes)"
                                              : std::string();
    return system + ": the service's call limit was reached (" + limit.host.toStdString() + why +
           "). No request goes to it before " + isoText(limit.until) + further +
           "; the runs after that read what this one could not.";
}

// Whether `ctx` was started with the record shown now: a run of settings
// saved over since follows nothing.
bool stillCurrent(IntegrationServices& services, const RunContext& ctx) {
    try {
        return services.configs.current() == ctx.config;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Integration run:" << e.what();
        return false;
    }
}

// Where no reply has told the time, a clock that moved on while the app ran
// (put forward, or the computer asleep) let the run that moved its place on
// ask for what was not sold yet; should the clock be put right, that is not
// asked again. Named once per move.
void nameAnUntoldMove(IntegrationServices& services, const RunContext& ctx) {
    const std::optional<std::int64_t> moved = services.replyClock.untoldMove();
    if (!moved) return;
    const store::DateTime from{ctx.startedAt.micros - *moved, ctx.startedAt.isUtc};
    recordFailure(services, ctx.config,
                  plan::unreadText(ctx.config->integrationSystem, isoText(from), isoText(ctx.startedAt),
                                   "this computer's clock ran " + std::to_string(*moved / 60'000'000) +
                                       " minutes on while the app ran and no reply told the time; if it ran ahead "
                                       "and was put right since, what was sold meanwhile was asked for before it was sold"));
}

// How the run of `ctx` ended, as it reported it; `queued`: what a run that
// returned queued (none for one that threw).
plan::RunOutcome outcomeOf(const RunContext& ctx, std::optional<std::size_t> queued, bool failed) {
    plan::RunOutcome outcome;
    outcome.failed = failed;
    outcome.unread = ctx.records->unread;
    outcome.cut = ctx.records->cut;
    if (const std::optional<CallLimit>& limit = ctx.callLimit()) outcome.limitUntil = limit->until;
    outcome.withSales = queued && (*queued > 0 || ctx.records->skipped > 0);
    outcome.clock = ctx.sourceClock();
    return outcome;
}

QCoro::Task<void> guardedRun(ConnectorRun run, RunContext ctx, ServicesPtr services, std::shared_ptr<void> token) {
    std::optional<std::string> failure;
    std::optional<std::size_t> queued;
    const plan::KeptPlace before = plan::keptPlace(*ctx.config);
    try {
        QCoro::Task<std::size_t> running = run(ctx);
        queued = co_await running;
        if (plan::readWindowWhole(outcomeOf(ctx, queued, false))) {
            // The moved start must never reach the disk before the invoices
            // it stands for: after a power cut the source would not be asked
            // for them again. One sync for the whole run.
            QCoro::Task<void> syncing = ctx.invoicesDurable();
            co_await syncing;
        }
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "Unknown error";
    }
    try {
        plan::RunOutcome outcome = outcomeOf(ctx, queued, failure.has_value());
        outcome.current = stillCurrent(*services, ctx);
        outcome.before = before;
        const plan::AfterRun after = plan::afterRun(outcome, ctx.reach, *ctx.config, services->clock.now());
        if (const std::optional<CallLimit>& limit = ctx.callLimit()) {
            // Whatever the run made of the refusal, it ends as one entry for
            // each pause: on the record shown, which is a newer one when the
            // settings were saved meanwhile (its runs meet the same pause).
            std::shared_ptr<ThirdPartyConfig> shown = services->configs.current();
            if (!shown) shown = ctx.config;
            if (services->callLimits.reportOnce(*limit, shown))
                recordFailure(*services, shown, callLimitText(ctx.config->integrationSystem, *limit));
        } else if (failure) {
            recordFailure(*services, ctx.config, *failure);
        } else if (after.success) {
            // Only after the invoices it stands for are durable (above).
            services->configs.updateLastSuccessfulFetch(ctx.config, *after.success);
        }
        if (after.readWindowAgain) readWindowAgain(*services, ctx);
        if (ctx.reach.readsOn()) services->configs.saveReadFrom(ctx.config, after.readFrom);
        if (after.aheadFrom) services->configs.saveAheadFrom(ctx.config, after.aheadFrom);
        if (after.putRight)
            services->configs.readAgainFrom(ctx.config, after.putRight->readFrom, after.putRight->resumeDay,
                                            after.putRight->page);
        if (after.followUpAt) services->timer.followUp(*after.followUpAt);
        if (after.nameUntoldMove) nameAnUntoldMove(*services, ctx);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Integration run:" << e.what();
    }
    token.reset();
}

}  // namespace

ThirdPartyIntegration::ThirdPartyIntegration(ServicesPtr services, std::shared_ptr<ThirdPartyConfig> config)
    : services_(std::move(services)), config_(std::move(config)) {}

std::chrono::milliseconds ThirdPartyIntegration::getTimerDuration(std::optional<std::int64_t> amount,
                                                                   const std::optional<std::string>& unit) {
    if (!amount) throw std::invalid_argument("No schedule is set.");
    if (*amount <= 0) throw std::invalid_argument("The schedule must be longer than zero.");
    const std::int64_t unitMs = unit && *unit == "Hours" ? 3'600'000 : 60'000;
    if (*amount > kLongestScheduleMs / unitMs) throw std::invalid_argument("The schedule is too long.");
    return std::chrono::milliseconds(*amount * unitMs);
}

void ThirdPartyIntegration::start() {
    // There is only ever one schedule: a new start ends the running one first.
    services_->timer.stopTimer();
    if (!config_ || services_->runs.stopped()) return;
    const auto system = integrationTypeByName(config_->integrationSystem);
    if (!system) {
        recordFailure(*services_, config_, "Unknown integration system \"" + config_->integrationSystem + "\".");
        return;
    }
    if (*system == ThirdPartyIntegrationType::none) return;
    startConnector(connectorFor(*system));
}

void ThirdPartyIntegration::startConnector(const Connector& connector) {
    if (connector.initLog) qDebug().noquote() << connector.initLog;
    try {
        if (!connector.run)
            throw std::runtime_error("The " + std::string(integrationTypeName(connector.system)) +
                                     " integration is not available yet.");
        if (connector.requiredAtStart) {
            for (const TextSetting field : connector.required)
                if (!((*config_).*field)) throw std::runtime_error(missingSettingText(connector.system));
            transformSettingsOf(*config_);  // throws for an unknown break-up type or a single rate
        }
        if (connector.checkAtStart) connector.checkAtStart(*config_);
        IntegrationTimer& timer = services_->timer;
        timer.setDuration(getTimerDuration(config_->scheduleDuration, config_->scheduleDurationUnit));
        if (connector.runsAtStart) launchRun(services_, config_, connector, *timer.window(), true);
        timer.startTimer([services = services_, config = config_, &connector](const ScheduleWindow& window) {
            launchRun(services, config, connector, window);
        });
    } catch (const std::exception& e) {
        recordFailure(*services_, config_, e.what());
    }
}

void ThirdPartyIntegration::launchRun(const ServicesPtr& services, const std::shared_ptr<ThirdPartyConfig>& config,
                                      const Connector& connector, const ScheduleWindow& window, bool atStart) {
    if (!connector.run || !config || services->runs.stopped()) return;
    // Either way the next tick tries again.
    const auto cannotRun = [&](const std::string& why) {
        if (connector.recordsMissingSettings)
            recordFailure(*services, config, why);
        else
            qDebug().noquote() << "Integration tick:" << QString::fromStdString(why);
    };
    for (const TextSetting field : connector.required)
        if (!((*config).*field)) {
            cannotRun(missingSettingText(connector.system));
            return;
        }
    const store::DateTime now = services->clock.now();
    RunContext ctx{services, config, window, now, {}, atStart, connector.callsPerMinute};
    if (readsTimePoint(connector.readOn)) {
        ctx.reach = WindowReach(connector.readOn, *config, window, now);
        ctx.window = ctx.reach.window();
        // Where a run saw the clock run ahead, the run that finds it right reads it again instead.
        const std::string putBack = config->aheadFrom ? std::string() : ctx.reach.putBackText(config->integrationSystem);
        if (!putBack.empty()) recordFailure(*services, config, putBack);
        if (ctx.reach.leftUnread())
            recordFailure(*services, config, ctx.reach.leftUnreadText(config->integrationSystem));
        // Said once: the point moves to where reading now goes back to.
        if (ctx.reach.keptAhead() || ctx.reach.leftUnread())
            services->configs.saveReadFrom(config, ctx.window.previousScheduledTime);
    }
    try {
        ctx.transform = transformSettingsOf(*config);
    } catch (const std::exception& e) {
        cannotRun(e.what());
        return;
    }
    guardedRun(connector.run, std::move(ctx), services, services->runs.begin());  // not awaited
}

}  // namespace tuvek
