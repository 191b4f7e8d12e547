/*
 * Prepares what the Odoo run sends to the bridge and turns the returned rows into structs. The
 * settings give the connection, the schedule gives the two ends of the order query, and each
 * order's id gives its line query.
 */
#include "integration/connectors/odoo/odooTransportService.h"

#include "text/isoTime.h"

#include <QDebug>

namespace tuvek::odoo {

std::optional<BridgeConnection> odooConnection(const ThirdPartyConfig& c) {
    if (!c.integrationKey || !c.integrationSecret || !c.integrationBaseUrl || !c.integrationApiVersion) return std::nullopt;
    // The port is kept in the client id setting.
    const auto port = bridgePort(c.integrationClientId);
    if (!port) return std::nullopt;
    return BridgeConnection{*c.integrationBaseUrl, *port,           *c.integrationApiVersion, *c.integrationKey,
                            *c.integrationSecret,  "postgres",      std::string("?sslmode=disable")};
}

std::pair<std::string, std::string> orderWindow(const RunContext& ctx) {
    const ScheduleWindow utc = RunContext::inUtc(ctx.customDayOrWindow());
    std::string start = isoText(utc.previousScheduledTime);
    // The first 17 characters reach through the minute and its colon, so 10:42:37.512 becomes
    // 10:42:00.000. Cutting the seconds can only move the start earlier: orders may be read twice,
    // but none is skipped.
    if (const auto last = ctx.lastFetchStart()) start = isoText(toUtc(*last)).substr(0, 17) + "00.000";
    return {start, isoText(utc.nextScheduledTime)};
}

std::vector<OdooInvoice> readOrders(const RunContext& ctx, const std::vector<Json>& rows) {
    return ctx.readRecords<OdooInvoice>(rows, "data");
}

LineQuery lineQuery(const OdooInvoice& order) { return {kLineQuery, Json::array({order.id})}; }

// The row's index goes into the reader's path, such as "data[2]", so that an error names the row.
// One bad row discards the lines already read.
std::vector<OdooItems> readLines(const std::vector<Json>& rows) {
    std::vector<OdooItems> lines;
    for (std::size_t i = 0; i < rows.size(); ++i)
        lines.push_back(jsonFieldsOf<OdooItems>().read(JsonObjectReader(rows[i], "data[" + std::to_string(i) + "]")));
    return lines;
}

}  // namespace tuvek::odoo
