#include "integration/connectors/supaware/main.h"

#include "integration/engine/bridgeRun.h"
#include "integration/connectors/supaware/supawareTransformService.h"
#include "integration/connectors/supaware/supawareTransportService.h"

#include <QDebug>

namespace tuvek::supaware {

QCoro::Task<std::size_t> run(RunContext ctx) {
    const std::optional<BridgeConnection> connection = supawareConnection(*ctx.config);
    if (!connection) {
        qDebug().noquote() << "Supaware: the port setting is not a decimal integer.";
        co_return std::size_t{0};
    }
    const std::string& table = ctx.setting(&ThirdPartyConfig::integrationCompanyId);
    if (!isSafeTableName(table)) {
        qWarning().noquote() << "Supaware: the table name" << QString::fromStdString(table) << "is not accepted.";
        co_return std::size_t{0};
    }
    const auto window = receiptWindow(ctx);

    co_await connectForRun(ctx, *connection);  // a refusal shows in the query's answer
    const std::vector<Json> rows =
        co_await headerRows(ctx, receiptQuery(table), Json::array({window.first, window.second}));
    auto receipts = std::make_shared<const std::vector<SupawareModel>>(readReceipts(ctx, rows));

    const SupawareTransformSerivce transform(ctx.transform);
    std::vector<LineQuery> queries;
    std::vector<std::size_t> fetched;  // index of the receipt of each query
    std::size_t queued = 0;
    for (std::size_t i = 0; i < receipts->size(); ++i) {
        const SupawareModel& receipt = (*receipts)[i];
        if (!receipt.refNo || receipt.refNo->empty()) {
            // No lines to ask for, and no number to queue under: the queue's
            // rule leaves it out with its entry (again in each run whose
            // look-back holds it), and the window moves on.
            const std::string where = "receipt " + std::to_string(i + 1) + " of " + std::to_string(receipts->size());
            queued += ctx.queueRecord(
                receipt, [&](const auto& one) { return transform.toInvoiceData(one, ctx.now()); }, where);
            continue;
        }
        // The look-back reads queued receipts again: the queue would drop
        // them, so their lines are not asked for. Each counts as handed to
        // the queue, as a duplicate does.
        if (ctx.isQueued(*receipt.refNo)) {
            ++queued;
            continue;
        }
        queries.push_back({lineQueryText(table), Json::array({*receipt.refNo})});
        fetched.push_back(i);
    }
    const LineFetches lines = co_await fetchLinesOfEach(
        ctx, std::move(queries),
        [ctx, receipts, transform, fetched](std::size_t q, const std::vector<Json>& lineRows) {
            const SupawareModel& receipt = (*receipts)[fetched[q]];
            return queueWithLines(
                ctx, receipt, "receipt " + RunContext::quoted(*receipt.refNo), [&] { return readLines(lineRows); },
                [&](const auto& one) { return transform.toInvoiceData(one, ctx.now()); });
        });
    throwIfAnyFailed(lines.failures);
    co_return queued + lines.queued;
}

QCoro::Task<bool> createSqlConnection(ServicesPtr services, std::shared_ptr<ThirdPartyConfig> config) {
    return testConnection(std::move(services), std::move(config), &supawareConnection);
}

}  // namespace tuvek::supaware
