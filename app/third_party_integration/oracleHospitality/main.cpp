/*
 * Runs one Oracle Hospitality fetch as two logged exchanges: the first gets an access token, the
 * second uses it to ask for the receivables. The invoices read from that reply are converted and
 * queued, and their number is returned.
 */
#include "third_party_integration/oracleHospitality/main.h"

#include "third_party_integration/oracleHospitality/transformService.h"
#include "third_party_integration/oracleHospitality/transportDataService.h"
#include "third_party_integration/oracleHospitality/transportService.h"

#include <QDebug>

namespace tuvek::oracle {

QCoro::Task<std::size_t> run(RunContext ctx) {
    // The window is only shown: the data request asks for the date range.
    const store::DateTime from = ctx.config->lastSuccessfulFetch.value_or(ctx.window.previousScheduledTime);
    qDebug().noquote() << "Start Time =" << QString::fromStdString(isoText(toLocal(from)));
    // Read before anything is sent, so a badly written date setting fails the run without a token
    // request.
    const OracleDataSettings data = oracleDataSettings(ctx);
    Request tokenReq = tokenRequest(oracleTokenSettings(ctx));

    qDebug().noquote() << "Oracle Transport service calls => ";
    const Reply tokenReply = co_await ctx.loggedExchange(std::move(tokenReq));
    const std::string accessToken = accessTokenOf(readToken(ctx, tokenReply));

    Request dataReq = receivablesRequest(data, accessToken);
    const Reply reply = co_await ctx.loggedExchange(std::move(dataReq));
    // The clock is read once, so all invoices of this run are converted with the same time.
    const OracleHospitalityTransformService transform(ctx.transform, ctx.services->clock.now());
    std::vector<Invoice> invoices =
        ctx.convertEach(readInvoices(ctx, reply), [&](const auto& one) { return transform.toInvoiceData(one); });
    co_return ctx.queueInvoices(std::move(invoices));
}

}  // namespace tuvek::oracle
