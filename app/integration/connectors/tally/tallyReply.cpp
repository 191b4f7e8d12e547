/*
 * Checks a reply's nesting once, from the envelope down to each message, and keeps only node
 * handles to the messages. These point into the XML tree owned by the same object, so they are
 * usable only while it lives. JSON and typed records are built from the handles afterwards, one
 * message at a time, on each call.
 */
#include "integration/connectors/tally/tallyReply.h"

#include <string>

namespace tuvek::tally {

namespace {

// The one child element `name` of `parent`, required to convert to a map.
pugi::xml_node onlyMap(pugi::xml_node parent, const char* name) {
    pugi::xml_node found = parent.child(name);
    if (!found) throw TallyReplyError(std::string("The reply has no ") + name + ".");
    // The sibling need not be adjacent: a second element of this name anywhere later under the
    // parent is refused, as it would convert to a list and not a map.
    if (found.next_sibling(name)) throw TallyReplyError(std::string("The reply has more than one ") + name + ".");
    return found;
}

void requireMap(pugi::xml_node node, const char* name) {
    if (parkerKind(node) != ParkerKind::map)
        throw TallyReplyError(std::string("The reply's ") + name + " holds no elements.");
}

}  // namespace

TallyReply TallyReply::parse(std::string_view bytes) {
    TallyReply reply;
    // The tree sits behind a unique_ptr, so moving the reply to the caller leaves the nodes
    // collected below valid.
    reply.document_ = ParkerDocument::parse(bytes);
    const pugi::xml_node envelope = reply.document_.root();
    if (std::string_view(envelope.name()) != "ENVELOPE") throw TallyReplyError("The reply has no ENVELOPE.");
    requireMap(envelope, "ENVELOPE");
    const pugi::xml_node body = onlyMap(envelope, "BODY");
    requireMap(body, "BODY");
    const pugi::xml_node data = onlyMap(body, "DATA");
    // An empty DATA, or one without messages, is a window without vouchers.
    const ParkerKind dataKind = parkerKind(data);
    if (dataKind == ParkerKind::null) return reply;
    if (dataKind == ParkerKind::text) throw TallyReplyError("The reply's DATA holds text, not messages.");
    for (pugi::xml_node message = data.child("TALLYMESSAGE"); message; message = message.next_sibling("TALLYMESSAGE")) {
        // Messages count from 1 in the error text: with two already accepted, a bad third one is
        // reported as "Message 3".
        if (parkerKind(message) != ParkerKind::map)
            throw TallyReplyError("Message " + std::to_string(reply.messages_.size() + 1) +
                                  " of the reply holds no elements.");
        reply.messages_.push_back(message);
    }
    return reply;
}

Json TallyReply::messagesJson() const {
    Json list = Json::array();
    for (const pugi::xml_node& message : messages_) list.push_back(parkerValue(message));
    return list;
}

std::vector<TallyData> TallyReply::readAll() const {
    std::vector<TallyData> records;
    records.reserve(messages_.size());
    for (const pugi::xml_node& message : messages_) records.push_back(TallyData::fromJson(parkerValue(message)));
    return records;
}

// The tree goes away with the local reply on return, so each message is converted in full here and
// no node is handed out.
std::vector<Json> tallyMessages(std::string_view bytes) {
    const TallyReply reply = TallyReply::parse(bytes);
    std::vector<Json> out;
    out.reserve(reply.size());
    for (std::size_t i = 0; i < reply.size(); ++i) out.push_back(reply.message(i));
    return out;
}

}  // namespace tuvek::tally
