#include "integration/connectors/tally/main.h"

#include "text/isoTime.h"
#include "services/logs.h"
#include "integration/connectors/tally/exportRequest.h"
#include "integration/connectors/tally/transformService.h"
#include "integration/connectors/tally/transportService.h"

#include <QDebug>

namespace tuvek::tally {

namespace {

QCoro::Task<std::size_t> run(RunContext ctx, bool logMessages) {
    std::string baseUrl = ctx.setting(&ThirdPartyConfig::integrationBaseUrl);
    // From the last success to the microsecond, not cut to the minute, else
    // from the window's start; a look-back earlier either way, so a voucher
    // dated yesterday that reaches Tally after midnight is still asked for.
    std::string from = isoText(ctx.lastFetchStart(false).value_or(ctx.scheduleStart()));
    std::string to = isoText(ctx.window.nextScheduledTime);
    qDebug().noquote() << QString::fromStdString("Start Time = " + from);
    TallyService service(ctx, std::move(from), std::move(to), std::move(baseUrl), logMessages);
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
    const RunContext ctx = ctx_;
    const TallyTransformService transform(ctx_.transform, [ctx](const std::string& voucher, const std::string& why) {
        ctx.skipRecord(voucher, why);
    });
    const std::vector<TallyData> records =
        co_await fetchData(ctx_, baseUrl_, exportRequestText(from_, to_), logMessages_);
    // Voucher by voucher: a conversion failure leaves out its voucher alone, with an entry.
    std::vector<Invoice> invoices =
        ctx_.convertEach(records, [&](const TallyData& record, std::size_t) -> std::optional<Invoice> {
            if (!record.vOUCHER) return std::nullopt;
            return transform.toInvoice(*record.vOUCHER);
        });
    co_return ctx_.queueInvoices(std::move(invoices));
}

}  // namespace tuvek::tally
