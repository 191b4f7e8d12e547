#include "integration/connectors/tally/parker.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace tuvek::tally {

namespace {

constexpr int kMaxDepth = 256;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Trims the ends and drops white-space runs between ">" and "<", in place;
// returns the new length.
std::size_t compact(char* text, std::size_t size) {
    std::size_t begin = 0;
    while (begin < size && isXmlSpace(text[begin])) ++begin;
    while (size > begin && isXmlSpace(text[size - 1])) --size;
    std::size_t out = 0;
    std::size_t i = begin;
    while (i < size) {
        const char c = text[i];
        text[out++] = c;
        ++i;
        if (c == '>') {
            std::size_t j = i;
            while (j < size && isXmlSpace(text[j])) ++j;
            if (j > i && j < size && text[j] == '<') i = j;
        }
    }
    return out;
}

bool isText(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

Json convert(pugi::xml_node element, int depth) {
    if (depth > kMaxDepth)
        throw TallyReplyError("The XML is nested more than " + std::to_string(kMaxDepth) + " levels deep.");
    const pugi::xml_node first = element.first_child();
    if (!first) return nullptr;
    if (isText(first)) {
        // The bytes were checked before parsing, but a character reference
        // past U+10FFFF or to a surrogate decodes to bytes that are no UTF-8.
        const std::string_view text = first.value();
        if (firstInvalidUtf8(text) != std::string_view::npos)
            throw TallyReplyError("The reply refers to no Unicode character in <" + std::string(element.name()) + ">.");
        return std::string(text);
    }
    Json out = Json::object();
    auto& entries = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
    // Sibling names are looked up by hash once there are more than a few.
    constexpr std::size_t kLinear = 8;
    // Keys are views of the node names, which pugixml keeps in the document;
    // the map's own keys move when its storage grows.
    std::unordered_map<std::string_view, std::size_t> index;
    for (pugi::xml_node child = first; child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const std::string_view name = child.name();
        std::size_t at = entries.size();
        if (entries.size() <= kLinear) {
            for (std::size_t k = 0; k < entries.size(); ++k) {
                if (entries[k].first == name) {
                    at = k;
                    break;
                }
            }
        } else {
            // The earlier siblings name the entries in order, first sight each.
            if (index.empty())
                for (pugi::xml_node seen = first; seen != child; seen = seen.next_sibling())
                    if (seen.type() == pugi::node_element) index.try_emplace(seen.name(), index.size());
            const auto it = index.find(name);
            if (it != index.end()) at = it->second;
        }
        Json value = convert(child, depth + 1);
        if (at == entries.size()) {
            if (!index.empty()) index.emplace(name, at);
            entries.emplace_back(std::string(name), std::move(value));
        } else {
            // A single value is never a list, so a list here is the repeat list.
            Json& slot = entries[at].second;
            if (!slot.is_array()) {
                Json list = Json::array();
                list.push_back(std::move(slot));
                slot = std::move(list);
            }
            slot.push_back(std::move(value));
        }
    }
    return out;
}

}  // namespace

std::size_t firstInvalidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII runs, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;  // no overlong forms
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
        } else {
            return i;
        }
        if (i + len > n) return i;
        if (s[i + 1] < lo || s[i + 1] > hi) return i;
        for (std::size_t k = 2; k < len; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
        i += len;
    }
    return std::string_view::npos;
}

ParkerDocument ParkerDocument::parse(std::string_view bytes) {
    if (const std::size_t bad = firstInvalidUtf8(bytes); bad != std::string_view::npos)
        throw TallyReplyError("The reply is not valid UTF-8 (at byte " + std::to_string(bad) + ").");
    // pugixml parses in place and frees the buffer with the document.
    const std::size_t size = bytes.size();
    void* buffer = pugi::get_memory_allocation_function()(size == 0 ? 1 : size);
    if (!buffer) throw std::bad_alloc();
    std::memcpy(buffer, bytes.data(), size);
    const std::size_t length = compact(static_cast<char*>(buffer), size);
    ParkerDocument document;
    document.doc_ = std::make_unique<pugi::xml_document>();
    // Default flags: no DOCTYPE (skipped, never read), comments, PIs or
    // declaration; white-space-only text dropped; references resolved.
    const pugi::xml_parse_result result =
        document.doc_->load_buffer_inplace_own(buffer, length, pugi::parse_default, pugi::encoding_utf8);
    if (!result)
        throw TallyReplyError(std::string("The reply is not well-formed XML: ") + result.description() +
                              " (at byte " + std::to_string(result.offset) + " after white space is removed).");
    int roots = 0;
    for (pugi::xml_node node = document.doc_->first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element) ++roots;
        else if (isText(node)) throw TallyReplyError("The reply is not well-formed XML: text outside the root element.");
    }
    if (roots != 1)
        throw TallyReplyError("The reply is not well-formed XML: " + std::to_string(roots) + " root elements.");
    return document;
}

Json ParkerDocument::toJson() const {
    const pugi::xml_node element = root();
    Json out = Json::object();
    out[element.name()] = convert(element, 1);
    return out;
}

Json parkerValue(pugi::xml_node element) { return convert(element, 1); }

ParkerKind parkerKind(pugi::xml_node element) {
    const pugi::xml_node first = element.first_child();
    if (!first) return ParkerKind::null;
    return isText(first) ? ParkerKind::text : ParkerKind::map;
}

Json parkerFromXml(std::string_view bytes) { return ParkerDocument::parse(bytes).toJson(); }

}  // namespace tuvek::tally
