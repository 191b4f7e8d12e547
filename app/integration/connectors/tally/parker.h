#pragma once

// XML to JSON in the Parker convention, as the Tally connectors read their
// replies:
// - white space at both ends of the text, and between a ">" and the next "<",
//   is removed before parsing;
// - the root element is the one key of the top-level map;
// - an element whose first content is text (or CDATA) is that text; one
//   without content is null; one with child elements is a map of their names;
// - a name repeated among siblings gives a list in document order, a single
//   one the value itself;
// - attributes, comments, processing instructions and the declaration are
//   dropped; entity and character references are resolved ("&#4;" is the
//   byte 0x04); every leaf stays text.
//
// The input must be UTF-8; a DOCTYPE is skipped unread, so no entity is ever
// declared or expanded and nothing outside the text is fetched.

#include "models/jsonReader.h"

#include <pugixml.hpp>

#include <memory>
#include <stdexcept>
#include <string_view>

namespace tuvek::tally {

// A reply that cannot be read as XML, or lacks what the connector needs.
class TallyReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The byte offset of the first invalid UTF-8 sequence, or npos.
std::size_t firstInvalidUtf8(std::string_view bytes);

// A parsed XML text whose elements convert to Parker values on demand, so a
// large reply need not be held as JSON all at once.
class ParkerDocument {
public:
    // Throws TallyReplyError for text that is not UTF-8 or not well-formed XML
    // (with exactly one root element).
    static ParkerDocument parse(std::string_view bytes);

    pugi::xml_node root() const { return doc_->document_element(); }
    // The whole document: {root name: value}.
    Json toJson() const;

private:
    std::unique_ptr<pugi::xml_document> doc_;
};

// The Parker value of one element. Throws TallyReplyError for elements nested
// deeper than the converter follows.
Json parkerValue(pugi::xml_node element);

// What parkerValue would give, without building it.
enum class ParkerKind { null, text, map };
ParkerKind parkerKind(pugi::xml_node element);

// ParkerDocument::parse(bytes).toJson().
Json parkerFromXml(std::string_view bytes);

}  // namespace tuvek::tally
