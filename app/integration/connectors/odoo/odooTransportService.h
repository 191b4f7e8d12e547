#pragma once

// What the Odoo connector sends to the database bridge and how it reads the
// rows. Values always travel as `args`; the SQL texts are fixed.

#include "integration/engine/bridgeClient.h"
#include "integration/engine/bridgeRun.h"
#include "integration/connectors/odoo/model/odooInvoice.h"
#include "integration/engine/runContext.h"

#include <optional>
#include <string>
#include <vector>

namespace tuvek::odoo {

inline constexpr const char* kOrderQuery =
    "SELECT id, pos_reference, amount_total, create_date FROM public.pos_order "
    "WHERE create_date >= $1 AND create_date <= $2";
inline constexpr const char* kLineQuery =
    "SELECT id, full_product_name, price_unit, qty, price_subtotal, discount FROM public.pos_order_line "
    "WHERE order_id = $1";

// The connect body of the record's settings: PostgreSQL without TLS. nullopt
// when one is missing or the port is not a decimal integer.
std::optional<BridgeConnection> odooConnection(const ThirdPartyConfig& config);

// The window's two ends as sent, UTC: from the custom day or the timer's
// window; a recorded last success replaces the start by its minute. Either
// start is a look-back earlier (RunContext's window rules); a custom day's is not.
std::pair<std::string, std::string> orderWindow(const RunContext& ctx);

// The order rows, in order; a row that does not match is left out
// (RunContext::readRecords) and the others are read.
std::vector<OdooInvoice> readOrders(const RunContext& ctx, const std::vector<Json>& rows);

LineQuery lineQuery(const OdooInvoice& order);

// The line rows, in order. Throws JsonFormatError naming the member of a row
// that does not match: its order is then left out.
std::vector<OdooItems> readLines(const std::vector<Json>& rows);

}  // namespace tuvek::odoo
