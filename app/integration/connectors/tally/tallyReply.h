#pragma once

// A Tally export reply: ENVELOPE > BODY > DATA > TALLYMESSAGE, each message
// read by the Parker convention (parker.h). The structure is checked when the
// reply is parsed; the messages convert one at a time, so a large reply is
// never held as JSON whole.

#include "integration/connectors/tally/models/tallydata.h"
#include "integration/connectors/tally/parker.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace tuvek::tally {

class TallyReply {
public:
    // Throws TallyReplyError when the text is not UTF-8 or not well-formed XML,
    // when "ENVELOPE", "BODY" or "DATA" is missing or not one element with
    // children, or when a message is not one (text or empty). A DATA that is
    // empty or holds no TALLYMESSAGE (a window without vouchers) gives no
    // messages; a single TALLYMESSAGE is a list of one.
    static TallyReply parse(std::string_view bytes);

    std::size_t size() const { return messages_.size(); }
    // The map of message i.
    Json message(std::size_t i) const { return parkerValue(messages_.at(i)); }
    // All messages as one JSON list.
    Json messagesJson() const;

    // Every message read as TallyData, in reply order; the first that fails
    // throws its reader's error.
    std::vector<TallyData> readAll() const;

private:
    ParkerDocument document_;
    std::vector<pugi::xml_node> messages_;
};

// The reply's messages as maps, in reply order (what the transport's
// parseResponseData gives).
std::vector<Json> tallyMessages(std::string_view bytes);

}  // namespace tuvek::tally
