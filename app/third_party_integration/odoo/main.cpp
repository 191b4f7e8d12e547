/*
 * Fetches Odoo orders through the database bridge in two steps: the order rows of the window
 * first, then the lines of each order by a query of its own. An order is converted and queued when
 * its lines arrive, not at the end of the run.
 */
#include "third_party_integration/odoo/main.h"

#include "third_party_integration/bridgeRun.h"
#include "third_party_integration/odoo/odooTransformService.h"
#include "third_party_integration/odoo/odooTransportService.h"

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
    // Shared and const because the callback below holds on to the orders across suspensions.
    auto orders = std::make_shared<const std::vector<OdooInvoice>>(readOrders(rows));

    std::vector<LineQuery> queries;
    queries.reserve(orders->size());
    for (const auto& order : *orders) queries.push_back(lineQuery(order));
    const OdooTransformSerivce transform(ctx.transform);
    const LineFetches fetched =
        co_await fetchLinesOfEach(ctx, std::move(queries), [ctx, orders, transform](std::size_t i, const std::vector<Json>& lineRows) {
            // i is the position of the query, which is also that of its order, as queries were
            // added in the same order. The copy leaves the shared list unchanged.
            OdooInvoice order = (*orders)[i];
            order.lines = readLines(ctx, lineRows);
            return ctx.queueInvoices(transform.toInvoiceData({order}));
        });
    // Comes after the fetches, so orders queued by the callback stay queued when this throws.
    throwIfAnyFailed(fetched);
    co_return fetched.queued;
}

QCoro::Task<bool> createConnection(ServicesPtr services, std::shared_ptr<ThirdPartyConfig> config) {
    return testConnection(std::move(services), std::move(config), &odooConnection);
}

}  // namespace tuvek::odoo
