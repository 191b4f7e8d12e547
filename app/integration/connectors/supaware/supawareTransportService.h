#pragma once

// What the Supaware connector sends to the database bridge and how it reads
// the rows. Values always travel as `args` (@p1, @p2); the checked table name
// is the only name put into the SQL text.

#include "integration/engine/bridgeClient.h"
#include "integration/engine/bridgeRun.h"
#include "integration/engine/runContext.h"
#include "integration/connectors/supaware/model/supawareModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tuvek::supaware {

// One to three dot-separated parts (database, schema, table), each of ASCII
// letters, digits and underscores, or in square brackets holding no "]".
bool isSafeTableName(std::string_view name);

// The connect body of the record's settings (SQL Server). nullopt when one is
// missing or the port is not a decimal integer.
std::optional<BridgeConnection> supawareConnection(const ThirdPartyConfig& config);

// Per RefNo, the latest Post_Date within the window. Throws
// std::invalid_argument for a table name that fails isSafeTableName.
std::string receiptQuery(const std::string& table);
// The lines of one RefNo (@p1). Throws as receiptQuery.
std::string lineQueryText(const std::string& table);

// The window's two ends as sent, local time without a zone: the timer's
// window, its start replaced by the minute of a recorded last success, a
// look-back earlier either way.
std::pair<std::string, std::string> receiptWindow(const RunContext& ctx);

// The receipts, in order, without lines; a row whose RefNo is not text is
// left out (RunContext::readEach) and the others are read.
std::vector<SupawareModel> readReceipts(const RunContext& ctx, const std::vector<Json>& rows);

// The line rows, in order. Throws JsonFormatError naming the member of a row
// that does not match: its receipt is then left out.
std::vector<SupawareItem> readLines(const std::vector<Json>& rows);

}  // namespace tuvek::supaware
