#include "third_party_integration/tally/main.h"

#include "text/isoTime.h"
#include "services/logs.h"
#include "third_party_integration/tally/exportRequest.h"
#include "third_party_integration/tally/transformService.h"
#include "third_party_integration/tally/transportService.h"

#include <QDebug>

#include <stdexcept>

namespace tuvek::tally {

namespace {

QCoro::Task<std::size_t> run(RunContext ctx, bool logMessages) {
    const ThirdPartyConfig& config = *ctx.config;
    // Settings a tick cannot do without: said in the failed fetches, not dropped.
    if (!config.integrationBaseUrl) throw std::runtime_error("Tally: no base URL is set.");
    if (!config.defaultIntegrationRevenueCode) throw std::runtime_error("Tally: no revenue code is set.");
    std::string from = isoText(config.lastSuccessfulFetch.value_or(ctx.window.previousScheduledTime));
    std::string to = isoText(ctx.window.nextScheduledTime);
    qDebug().noquote() << QString::fromStdString("Start Time = " + from);
    TallyService service(ctx, std::move(from), std::move(to), *config.integrationBaseUrl, logMessages);
    const std::size_t queued = co_await service.getData();
    co_return queued;
}

}  // namespace

QCoro::Task<std::size_t> runTallyPrime(RunContext ctx) { return run(std::move(ctx), false); }
QCoro::Task<std::size_t> runTallyERP(RunContext ctx) { return run(std::move(ctx), true); }

void checkAtStart(const ThirdPartyConfig& config) { (void)transformSettingsOf(config); }

TallyService::TallyService(RunContext ctx, std::string from, std::string to, std::string baseUrl, bool logMessages)
    : ctx_(std::move(ctx)),
      from_(std::move(from)),
      to_(std::move(to)),
      baseUrl_(std::move(baseUrl)),
      logMessages_(logMessages) {}

QCoro::Task<std::size_t> TallyService::getData() {
    TallyTransportService transport(ctx_.services, baseUrl_, exportRequestText(from_, to_), logMessages_);
    const ServicesPtr services = ctx_.services;
    const TallyTransformService transform(ctx_.transform, [services](const std::string& detail) {
        services->logs.createLog(QStringLiteral("Tally voucher skipped"), QString::fromStdString(detail));
    });
    const std::vector<TallyData> records = co_await transport.fetchData();
    std::vector<Invoice> invoices = transform.toInvoiceData(records);
    co_return ctx_.queueInvoices(std::move(invoices));
}

}  // namespace tuvek::tally
