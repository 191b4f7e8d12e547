/*
 * Runs one Tally tick: it fixes the period, posts the export request, converts the records that
 * come back and queues the invoices. Both systems share this path and differ only in whether the
 * reply's messages go to the developer log. Errors are not caught here, so a failed fetch or
 * queueing ends the run with its exception.
 */
#include "third_party_integration/tally/main.h"

#include "text/isoTime.h"
#include "services/logs.h"
#include "third_party_integration/tally/exportRequest.h"
#include "third_party_integration/tally/transformService.h"
#include "third_party_integration/tally/transportService.h"

#include <QDebug>

namespace tuvek::tally {

namespace {

QCoro::Task<std::size_t> run(RunContext ctx, bool logMessages) {
    std::string baseUrl = ctx.setting(&ThirdPartyConfig::integrationBaseUrl);
    // The last success to the microsecond, not cut to the minute: the servers
    // have always been asked from exactly there.
    std::string from = isoText(ctx.config->lastSuccessfulFetch.value_or(ctx.window.previousScheduledTime));
    std::string to = isoText(ctx.window.nextScheduledTime);
    qDebug().noquote() << QString::fromStdString("Start Time = " + from);
    // The service is a local of this coroutine, so it stays alive while getData is suspended.
    TallyService service(ctx, std::move(from), std::move(to), std::move(baseUrl), logMessages);
    const std::size_t queued = co_await service.getData();
    co_return queued;
}

}  // namespace

QCoro::Task<std::size_t> runTallyPrime(RunContext ctx) { return run(std::move(ctx), false); }
QCoro::Task<std::size_t> runTallyERP(RunContext ctx) { return run(std::move(ctx), true); }

// The settings are built only to see whether that throws, which fails the start; the result is
// dropped.
void checkAtStart(const ThirdPartyConfig& config) { (void)transformSettingsOf(config); }

TallyService::TallyService(RunContext ctx, std::string from, std::string to, std::string baseUrl, bool logMessages)
    : ctx_(std::move(ctx)),
      from_(std::move(from)),
      to_(std::move(to)),
      baseUrl_(std::move(baseUrl)),
      logMessages_(logMessages) {}

QCoro::Task<std::size_t> TallyService::getData() {
    // The skip report captures this shared pointer by value, so it does not depend on the service
    // object.
    const ServicesPtr services = ctx_.services;
    const TallyTransformService transform(ctx_.transform, [services](const std::string& detail) {
        services->logs.createLog(QStringLiteral("Tally voucher skipped"), QString::fromStdString(detail));
    });
    const std::vector<TallyData> records =
        co_await fetchData(ctx_, baseUrl_, exportRequestText(from_, to_), logMessages_);
    std::vector<Invoice> invoices =
        ctx_.convertEach(records, [&](const auto& one) { return transform.toInvoiceData(one); });
    // The count decides the next period: above 0 the engine moves lastSuccessfulFetch, while after
    // 0 a recorded start stays and is asked from again.
    co_return ctx_.queueInvoices(std::move(invoices));
}

}  // namespace tuvek::tally
