/*
 * Runs one ePOS fetch from start to end: request the window's transactions, read them, convert
 * each to an invoice and queue the results, returning what queueInvoices() reports.
 */
#include "third_party_integration/epos/main.h"

#include "third_party_integration/epos/eposTransformService.h"
#include "third_party_integration/epos/eposTransportService.h"

namespace tuvek::epos {

QCoro::Task<std::size_t> run(RunContext ctx) {
    Request request = transactionsRequest(eposSettings(ctx), eposWindow(ctx));
    const Reply reply = co_await ctx.loggedExchange(std::move(request));
    const EposTransformSerivceV4 transform(ctx.transform);
    // The index goes along so that a conversion error names the transaction's place in the reply.
    std::vector<Invoice> invoices = ctx.convertEach(
        readTransactions(ctx, reply), [&](const EposInvoiceV4& one, std::size_t i) { return transform.toInvoice(one, i); });
    co_return ctx.queueInvoices(std::move(invoices));
}

}  // namespace tuvek::epos
