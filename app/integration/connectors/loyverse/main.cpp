/*
 * Runs one pass over the receipts, following the service's cursor from page to page. The window is
 * turned into UTC texts once, and readPagedWindow hands parts of it to the fetching callback
 * together with the cursor to go on from. The receipts it gathers go to the second callback, which
 * converts and queues them.
 */
#include "integration/connectors/loyverse/main.h"

#include "integration/connectors/loyverse/transformService.h"
#include "integration/connectors/loyverse/transportService.h"

#include "text/isoTime.h"

namespace tuvek::loyverse {

namespace {

QCoro::Task<PageOf<LoyverseReceipt>> fetchPage(RunContext ctx, LoyverseSettings settings, ListWindow window,
                                               std::string cursor) {
    const Reply reply = co_await ctx.loggedExchange(receiptsRequest(settings, window.start, window.end, cursor));
    ReceiptsPage page = readReceipts(ctx, reply);
    // Taken before the cursor is moved into the result; an empty cursor marks the last page.
    const bool more = !page.cursor.empty();
    co_return PageOf<LoyverseReceipt>{std::move(page.receipts), more, std::move(page.cursor)};
}

}  // namespace

QCoro::Task<std::size_t> run(RunContext ctx) {
    const LoyverseSettings settings = loyverseSettings(ctx);
    const ScheduleWindow window = receiptWindow(ctx);
    QCoro::Task<std::size_t> reading = ctx.readPagedWindow<LoyverseReceipt>(
        {isoText(window.previousScheduledTime), isoText(window.nextScheduledTime)},
        [ctx, settings](const ListWindow& part, const PagePlace& place) {
            // Asks for the part it is given, not the whole window, with that part's own cursor.
            return fetchPage(ctx, settings, part, place.cursor);
        },
        [ctx](std::vector<LoyverseReceipt> receipts) {
            const LoyverseTransformService transform(ctx.transform);
            return ctx.queueInvoices(
                ctx.convertEach(receipts, [&](const auto& one) { return transform.toInvoiceData(one); }));
        },
        "the receipts of the window");
    co_return co_await reading;
}

}  // namespace tuvek::loyverse
