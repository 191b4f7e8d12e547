/*
 * Prepares what the connector asks of the bridge: the connection, the time window and the two SQL
 * texts, then turns returned rows into records. receiptQuery finds the receipts of the window, and
 * lineQueryText fetches the lines of one of them by its RefNo. Both pass the table name through
 * checkedTable, since a name cannot travel as a parameter.
 */
#include "integration/connectors/supaware/supawareTransportService.h"

#include "text/isoTime.h"

#include <QDebug>

#include <stdexcept>

namespace tuvek::supaware {

namespace {

// Explicit ranges keep this independent of the locale and defined for negative char values, unlike
// std::isalnum.
bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The table name, checked; the only text spliced into the SQL.
const std::string& checkedTable(const std::string& table) {
    if (!isSafeTableName(table)) throw std::invalid_argument("The table name \"" + table + "\" is not accepted.");
    return table;
}

}  // namespace

bool isSafeTableName(std::string_view name) {
    std::size_t pos = 0;
    // Each pass consumes one part and its dot. "dbo.Sales" ends in the second pass and is
    // accepted; "dbo." fails there because the part is empty, as does an empty name in the first.
    for (int part = 0; part < 3; ++part) {
        if (pos < name.size() && name[pos] == '[') {
            // The first "]" closes the part, so in "[a]]b]" the next character is not a dot and
            // the name is refused.
            const std::size_t close = name.find(']', pos + 1);
            if (close == std::string_view::npos || close == pos + 1) return false;
            pos = close + 1;
        } else {
            const std::size_t begin = pos;
            while (pos < name.size() && isWordChar(name[pos])) ++pos;
            if (pos == begin) return false;
        }
        if (pos == name.size()) return true;
        if (name[pos] != '.') return false;
        ++pos;
    }
    return false;  // a fourth part
}

std::optional<BridgeConnection> supawareConnection(const ThirdPartyConfig& c) {
    if (!c.integrationKey || !c.integrationSecret || !c.integrationBaseUrl || !c.integrationApiVersion) return std::nullopt;
    const auto port = bridgePort(c.integrationClientId);
    if (!port) return std::nullopt;
    // Filled by position; the order must match BridgeConnection's fields.
    return BridgeConnection{*c.integrationBaseUrl, *port,   *c.integrationApiVersion, *c.integrationKey,
                            *c.integrationSecret,  "mssql", std::nullopt};
}

std::string receiptQuery(const std::string& table) {
    // The table holds a row per line, so grouping gives one row per receipt. SQL puts rows with a
    // NULL RefNo into one group, which arrives as a receipt without a number. Both ends of the
    // window are included.
    return "SELECT RefNo, MAX(Post_Date) AS Post_Date FROM " + checkedTable(table) +
           " WHERE Post_Date >= @p1 AND Post_Date <= @p2 GROUP BY RefNo";
}

std::string lineQueryText(const std::string& table) {
    // Has no date condition: a receipt brings all its lines, even those posted outside the window.
    return "SELECT SerialNo, prcode, Item_desc, qty, unitprice, discount FROM " + checkedTable(table) +
           " WHERE RefNo = @p1";
}

std::pair<std::string, std::string> receiptWindow(const RunContext& ctx) {
    std::string start = isoText(toLocal(ctx.scheduleStart()));
    // Seventeen characters reach through the colon after the minutes, so a time ending in
    // T10:15:42.123 is sent as T10:15:00.000. Rounding down rereads part of a minute instead of
    // skipping it; run passes over receipts already queued.
    if (const auto last = ctx.lastFetchStart()) start = isoText(toLocal(*last)).substr(0, 17) + "00.000";
    return {start, isoText(toLocal(ctx.window.nextScheduledTime))};
}

std::vector<SupawareModel> readReceipts(const RunContext& ctx, const std::vector<Json>& rows) {
    return ctx.readEach<SupawareModel>(rows, [](const Json& row, std::size_t i) {
        return SupawareModel::fromJson(JsonObjectReader(row, "data[" + std::to_string(i) + "]"));
    });
}

// One unreadable row throws away the whole set, so a receipt is not queued with part of its lines.
std::vector<SupawareItem> readLines(const std::vector<Json>& rows) {
    std::vector<SupawareItem> lines;
    for (std::size_t i = 0; i < rows.size(); ++i)
        lines.push_back(SupawareItem::fromJson(JsonObjectReader(rows[i], "data[" + std::to_string(i) + "]")));
    return lines;
}

}  // namespace tuvek::supaware
