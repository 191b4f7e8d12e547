#include "third_party_integration/loyverse/main.h"

#include "third_party_integration/loyverse/transformService.h"
#include "third_party_integration/loyverse/transportService.h"

namespace tuvek::loyverse {

QCoro::Task<std::size_t> run(RunContext ctx) {
    Request request = receiptsRequest(loyverseSettings(ctx), receiptWindow(ctx));
    const Reply reply = co_await ctx.loggedExchange(std::move(request));
    std::vector<Invoice> invoices = LoyverseTransformService(ctx.transform).toInvoiceData(readReceipts(ctx, reply));
    co_return ctx.queueInvoices(std::move(invoices));
}

}  // namespace tuvek::loyverse
