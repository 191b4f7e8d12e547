#include "integration/connectors/odoo/main.h"

#include "integration/engine/bridgeRun.h"
#include "integration/connectors/odoo/odooTransformService.h"
#include "integration/connectors/odoo/odooTransportService.h"

#include <QDebug>

namespace tuvek::odoo {

QCoro::Task<std::size_t> run(RunContext ctx) {
    const std::optional<BridgeConnection> connection = odooConnection(*ctx.config);
    if (!connection) {
        qDebug().noquote() << "Odoo: the port setting is not a decimal integer.";
        co_return std::size_t{0};
    }
    const auto window = orderWindow(ctx);
    qDebug().noquote() << "startTime :" << QString::fromStdString(window.first);
    qDebug().noquote() << "endTime :" << QString::fromStdString(window.second);

    co_await connectForRun(ctx, *connection);  // a refusal shows in the query's answer
    const std::vector<Json> rows = co_await headerRows(ctx, kOrderQuery, Json::array({window.first, window.second}));
    const OdooTransformSerivce transform(ctx.transform);
    std::vector<OdooInvoice> read = readOrders(ctx, rows);
    std::vector<OdooInvoice> withReference;
    std::size_t queued = 0;
    for (auto& order : read) {
        if (order.posReference && !order.posReference->empty()) {
            // The look-back reads queued orders again: the queue would drop
            // them, so their lines are not asked for. Each counts as handed
            // to the queue, as a duplicate does.
            if (ctx.isQueued(*order.posReference)) {
                ++queued;
                continue;
            }
            withReference.push_back(std::move(order));
            continue;
        }
        // No number to queue under, so no lines to ask for: the queue's rule
        // leaves it out with its entry (again in each run whose look-back
        // holds it), and the window moves on.
        const std::string where = "order id " + std::to_string(order.id);
        queued += ctx.queueRecord(order, [&](const auto& one) { return transform.toInvoiceData(one); }, where);
    }
    auto orders = std::make_shared<const std::vector<OdooInvoice>>(std::move(withReference));

    std::vector<LineQuery> queries;
    queries.reserve(orders->size());
    for (const auto& order : *orders) queries.push_back(lineQuery(order));
    const LineFetches fetched =
        co_await fetchLinesOfEach(ctx, std::move(queries), [ctx, orders, transform](std::size_t i, const std::vector<Json>& lineRows) {
            const OdooInvoice& order = (*orders)[i];
            return queueWithLines(
                ctx, order, "order " + RunContext::quoted(*order.posReference), [&] { return readLines(lineRows); },
                [&](const auto& one) { return transform.toInvoiceData(one); });
        });
    throwIfAnyFailed(fetched.failures);
    co_return queued + fetched.queued;
}

QCoro::Task<bool> createConnection(ServicesPtr services, std::shared_ptr<ThirdPartyConfig> config) {
    return testConnection(std::move(services), std::move(config), &odooConnection);
}

}  // namespace tuvek::odoo
