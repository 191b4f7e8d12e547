/*
 * Runs one Loyverse fetch: the settings and the receipt window make a single logged request, the
 * receipts in its reply are converted to invoices, and the result is how many of them were queued.
 */
#include "third_party_integration/loyverse/main.h"

#include "third_party_integration/loyverse/transformService.h"
#include "third_party_integration/loyverse/transportService.h"

namespace tuvek::loyverse {

QCoro::Task<std::size_t> run(RunContext ctx) {
    Request request = receiptsRequest(loyverseSettings(ctx), receiptWindow(ctx));
    const Reply reply = co_await ctx.loggedExchange(std::move(request));
    const LoyverseTransformService transform(ctx.transform);
    std::vector<Invoice> invoices =
        ctx.convertEach(readReceipts(ctx, reply), [&](const auto& one) { return transform.toInvoiceData(one); });
    co_return ctx.queueInvoices(std::move(invoices));
}

}  // namespace tuvek::loyverse
