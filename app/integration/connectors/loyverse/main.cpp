#include "integration/connectors/loyverse/main.h"

#include "integration/connectors/loyverse/transformService.h"
#include "integration/connectors/loyverse/transportService.h"

#include <memory>

namespace tuvek::loyverse {

namespace {

// One page; `cursor` holds the cursor the page before gave and takes this one's.
QCoro::Task<PageOf<LoyverseReceipt>> fetchPage(RunContext ctx, LoyverseSettings settings, ScheduleWindow window,
                                               std::shared_ptr<std::string> cursor) {
    const Reply reply = co_await ctx.loggedExchange(receiptsRequest(settings, window, *cursor));
    ReceiptsPage page = readReceipts(ctx, reply);
    *cursor = page.cursor;
    co_return PageOf<LoyverseReceipt>{std::move(page.receipts), !page.cursor.empty()};
}

}  // namespace

QCoro::Task<std::size_t> run(RunContext ctx) {
    const LoyverseSettings settings = loyverseSettings(ctx);
    const ScheduleWindow window = receiptWindow(ctx);
    auto cursor = std::make_shared<std::string>();
    const std::vector<LoyverseReceipt> receipts = co_await ctx.everyPage<LoyverseReceipt>(
        [ctx, settings, window, cursor](std::int64_t) { return fetchPage(ctx, settings, window, cursor); },
        "the receipts of the window");
    const LoyverseTransformService transform(ctx.transform);
    std::vector<Invoice> invoices =
        ctx.convertEach(receipts, [&](const auto& one) { return transform.toInvoiceData(one); });
    co_return ctx.queueInvoices(std::move(invoices));
}

}  // namespace tuvek::loyverse
