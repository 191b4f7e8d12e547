#pragma once

// The Tally export request on the wire: a logged POST of the request text to
// the server's base URL, the reply read into one TallyData per message.

#include "third_party_integration/runContext.h"
#include "third_party_integration/tally/models/tallydata.h"

#include <QCoro/QCoroTask>

#include <string>
#include <vector>

namespace tuvek::tally {

// POST of `requestText` as UTF-8 text to `baseUrl`, used whole; no header of
// its own. An empty or relative base URL fails the exchange.
Request exportPost(const std::string& baseUrl, const std::string& requestText);

// The reply's messages as maps (tallyReply.h), whatever its status; throws
// TallyReplyError. `logMessages`: write the JSON text of the message list to
// the developer log (Tally ERP 9 does).
std::vector<Json> replyMessages(const Reply& reply, bool logMessages);

// The logged POST; the reply's messages read in order. A message that fails
// to read is left out (RunContext::readEach) and the others are read.
QCoro::Task<std::vector<TallyData>> fetchData(RunContext ctx, std::string baseUrl, std::string requestText,
                                              bool logMessages);

}  // namespace tuvek::tally
