/*
 * Turns the JSON of a reply's messages into compact voucher records and back, driven by key tables
 * instead of code per field. Reading looks up each key of a map in the table, then walks the table
 * in order, checks each value against its kind and recurses into nested records. The result is one
 * text buffer plus two slot lists sorted by table position. The writer and the accessors both rely
 * on that sorting. Bad input raises a TallyTypeError or TallyFormatError, while asking a record
 * for a key it does not have raises std::logic_error.
 */
#include "integration/connectors/tally/models/tallydata.h"

#include "text/isoTime.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <regex>
#include <stdexcept>

namespace tuvek::tally {

namespace {

std::string kindName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::string: return "a text";
        case Json::value_t::boolean: return "a truth value";
        case Json::value_t::object: return "a map";
        case Json::value_t::array: return "a list";
        default: return "a number";
    }
}

// A null `value` pointer means the key was missing and reads "got nothing", while a JSON null
// reads "got null". A voucher without its date gives: VOUCHER "DATE": expected a date text, got
// nothing.
[[noreturn]] void wrongKind(const RecordSpec& spec, std::string_view key, std::string_view expected,
                            const Json* value) {
    throw TallyTypeError(std::string(spec.name) + " \"" + std::string(key) + "\": expected " + std::string(expected) +
                         ", got " + (value ? kindName(*value) : std::string("nothing")) + ".");
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The decimal grammar of parseDouble, on text without surrounding blanks.
std::optional<double> decimal(std::string_view s) {
    bool negative = false;
    // One sign at most is taken off here, so "+-5" still starts with "-" at the digit scan and is
    // refused. The rest is read as unsigned and negated at the end.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // These two spellings must match exactly. Others that from_chars would take, such as "inf" or
    // "nan", fail below because they hold no digit.
    if (s == "Infinity") return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    const std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digits();
    }
    // A digit on either side of the point is enough: "5." and ".5" pass, while "." and the empty
    // text do not.
    if (whole == 0 && fraction == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    // The whole text must be used up: in "1,180.00" the scan stops at the comma, at position 1 of
    // 8, and the text is refused.
    if (i != s.size()) return std::nullopt;
    double value = 0;
    // from_chars wants no "+" and reads "5." and ".5" as the grammar does;
    // a number beyond the range of a double reads as infinity, as it would in
    // the source's own reader.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
        value = std::numeric_limits<double>::infinity();
        // Out of range toward zero is an underflow: 0.
        const std::size_t e = s.find_first_of("eE");
        if (e != std::string_view::npos && s.find('-', e) != std::string_view::npos) value = 0.0;
    } else if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Both failures throw the same type and differ only in wording. The separators of the grammar are
// optional, so "20240401" and "2024-04-01 10:30Z" both count as having the right shape. The
// pattern is built once, on the first failure.
DateTime parseDate(const std::string& text) {
    if (auto t = parseIsoDateTime(text)) return *t;
    // Only on failure: tell a text outside the grammar from fields out of range.
    static const std::regex grammar(
        R"(([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?)");
    if (std::regex_match(text, grammar)) throw TallyFormatError("Time out of range: " + text);
    throw TallyFormatError("Invalid date format: " + text);
}

}  // namespace

// Neither the table nor its key texts are copied: `fields` and the index keys only view them, so
// they must outlive the spec. If a key were listed twice, emplace would keep its first position.
RecordSpec::RecordSpec(std::string_view name, std::span<const FieldSpec> fields) : name(name), fields(fields) {
    index_.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) index_.emplace(fields[i].key, static_cast<int>(i));
}

int RecordSpec::indexOf(std::string_view key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? -1 : it->second;
}

std::string RecordSpec::fieldName(std::string_view key) {
    std::string name;
    for (const char c : key)
        if (c != '.' && c != '_') name.push_back(c);
    // Lowering comes after the removal, so it applies to the first character that is kept: "_A.B"
    // becomes "aB". A key of dots and underscores alone gives an empty name, hence the check.
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
    return name;
}

// Null counts as 0.0 but an empty or blank text does not: it is trimmed to nothing, which
// `decimal` refuses. The error quotes the text with its blanks still on.
double parseDouble(const Json& value) {
    if (value.is_null()) return 0.0;
    if (value.is_number_integer()) {
        // The JSON library keeps signed and unsigned integers apart. Reading an unsigned value
        // above the int64 maximum as signed would turn it negative.
        return value.is_number_unsigned() ? static_cast<double>(value.get<std::uint64_t>())
                                          : static_cast<double>(value.get<std::int64_t>());
    }
    if (value.is_number_float()) return value.get<double>();
    if (value.is_string()) {
        std::string_view s = value.get_ref<const std::string&>();
        while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
        while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
        if (auto d = decimal(s)) return *d;
        throw TallyFormatError("Not a number: \"" + value.get_ref<const std::string&>() + "\"");
    }
    throw TallyTypeError("Expected a number or a text, got " + kindName(value) + ".");
}

// One body serves both overloads of `read`: J is const Json when the map must stay as it is, and
// Json when its line lists may be moved out. Ordinary texts are copied into the record's buffer in
// both cases.
template <class J>
TallyRecord TallyRecord::readImpl(const RecordSpec& spec, J& map) {
    if (!map.is_object()) throw TallyTypeError(std::string(spec.name) + ": expected a map, got " + kindName(map) + ".");
    // One pass over the map, then the table in order, so that the error of
    // the first key in table order wins.
    std::vector<J*> found(spec.fields.size(), nullptr);
    // These counts only size the storage. A number missing from the map still takes a slot later,
    // so `others_` may outgrow its reserve, at the cost of a reallocation.
    std::size_t textCount = 0, textBytes = 0, otherCount = 0;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const int i = spec.indexOf(it.key());
        if (i < 0) continue;
        J& value = it.value();
        found[static_cast<std::size_t>(i)] = &value;
        if (spec.fields[static_cast<std::size_t>(i)].kind != FieldKind::text) {
            ++otherCount;
        } else if (value.is_string()) {
            ++textCount;
            textBytes += value.template get_ref<const std::string&>().size();
        }
    }
    TallyRecord record(spec);
    record.texts_.reserve(textCount);
    record.textBytes_.reserve(textBytes);
    record.others_.reserve(otherCount + 1);
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
        const FieldSpec& field = spec.fields[i];
        J* value = found[i];
        // A missing key and a JSON null are treated alike from here on; `value` itself is still
        // passed to wrongKind so that the message can tell them apart.
        const bool null = value == nullptr || value->is_null();
        const int at = static_cast<int>(i);
        switch (field.kind) {
            case FieldKind::text: {
                if (null) break;
                if (!value->is_string()) wrongKind(spec, field.key, "a text", value);
                const std::string& text = value->template get_ref<const std::string&>();
                // Offsets and sizes are stored in 32 bits. The first test keeps the subtraction in
                // the second from wrapping, and the subtraction avoids a sum that could overflow.
                if (text.size() > UINT32_MAX || record.textBytes_.size() > UINT32_MAX - text.size())
                    throw TallyFormatError(std::string(spec.name) + ": texts too long.");
                // The slot must be added before the text, because its offset is the buffer's size
                // at that moment. "A1" followed by "Goa" gives the slots (0, 2) and (2, 3) over
                // "A1Goa".
                record.texts_.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(record.textBytes_.size()),
                                         static_cast<std::uint32_t>(text.size())});
                record.textBytes_ += text;
                break;
            }
            case FieldKind::number:
                // parseDouble knows neither record nor key, so its errors are caught and thrown
                // again with both named. A missing or null number cannot fail: it is stored as 0.0
                // and takes a slot like a received one.
                try {
                    record.others_.push_back({at, null ? 0.0 : parseDouble(*value)});
                } catch (const TallyTypeError&) {
                    wrongKind(spec, field.key, "a number or a text", value);
                } catch (const TallyFormatError& e) {
                    throw TallyFormatError(std::string(spec.name) + " \"" + std::string(field.key) + "\": " + e.what());
                }
                break;
            case FieldKind::date:
                if (null || !value->is_string()) wrongKind(spec, field.key, "a date text", value);
                record.others_.push_back({at, parseDate(value->template get_ref<const std::string&>())});
                break;
            case FieldKind::record:
                if (null) break;
                // An element repeated in the XML arrives as a list, and is refused here because
                // this kind holds a single record.
                if (!value->is_object()) wrongKind(spec, field.key, "one map", value);
                // The single record sits in a vector of one, since a TallyRecord cannot directly
                // contain a variant that holds a TallyRecord.
                record.others_.push_back({at, std::vector<TallyRecord>{readImpl(*field.nested, *value)}});
                break;
            case FieldKind::recordList: {
                if (null) break;
                std::vector<TallyRecord> list;
                // An element that occurs once arrives as a bare map, not a list, so it is wrapped
                // as a list of one. An empty list is stored too, and so differs from an absent
                // key.
                if (value->is_object()) {
                    list.push_back(readImpl(*field.nested, *value));
                } else if (value->is_array()) {
                    list.reserve(value->size());
                    for (auto& item : *value) {
                        // An empty element among repeated ones arrives as null and fails the whole
                        // read. Passing `&item` makes the message name the kind of that entry, not
                        // of the list.
                        if (!item.is_object()) wrongKind(spec, field.key, "a list of maps", &item);
                        list.push_back(readImpl(*field.nested, item));
                    }
                } else {
                    wrongKind(spec, field.key, "a list of maps", value);
                }
                record.others_.push_back({at, std::move(list)});
                break;
            }
            case FieldKind::textList:
                // Only the outer value is checked. Entries of a list stay as received, so code
                // that reads them must expect nulls or maps as well as texts.
                if (null || !(value->is_array() || value->is_string())) wrongKind(spec, field.key, "a list", value);
                // A one-line address arrives as a text: a list of that one line.
                if (value->is_string()) {
                    record.others_.push_back({at, Json::array({*value})});
                } else if constexpr (!std::is_const_v<J>) {
                    // The list is taken out of the caller's map, which happens even if a later
                    // field then throws. After a failed read that map may therefore have lost some
                    // of its lists.
                    record.others_.push_back({at, std::move(*value)});
                } else {
                    record.others_.push_back({at, *value});
                }
                break;
        }
    }
    return record;
}

TallyRecord TallyRecord::read(const RecordSpec& spec, const Json& map) { return readImpl(spec, map); }
// `map` has a name and so is an lvalue here: J becomes plain Json, which selects the moving branch
// for line lists.
TallyRecord TallyRecord::read(const RecordSpec& spec, Json&& map) { return readImpl(spec, map); }

// Two cursors advance through the slot lists in step with the table. This works only because both
// lists ascend by field position: a slot out of order would block its cursor, and the values after
// it would be lost.
Json TallyRecord::toJson() const {
    Json out = Json::object();
    // The cast reaches the vector beneath the ordered map. Its own insertion compares a new key
    // with those already there, which adds up over a table of hundreds of keys.
    auto& entries = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
    entries.reserve(spec_->fields.size());
    auto text = texts_.begin();
    auto other = others_.begin();
    for (std::size_t i = 0; i < spec_->fields.size(); ++i) {
        const FieldSpec& field = spec_->fields[i];
        // The keys are the table's, so unique: appended without the map's look-up.
        auto put = [&](Json v) { entries.emplace_back(field.key, std::move(v)); };
        if (field.kind == FieldKind::text) {
            if (text != texts_.end() && text->field == i) {
                put(textBytes_.substr(text->offset, text->size));
                ++text;
            } else {
                put(nullptr);
            }
            continue;
        }
        const Value* value = nullptr;
        if (other != others_.end() && other->field == static_cast<int>(i)) {
            value = &other->value;
            ++other;
        }
        switch (field.kind) {
            case FieldKind::text: break;
            // Null is written only for a record built from its spec without a read, as a read
            // always stores a number.
            case FieldKind::number: put(value ? Json(std::get<double>(*value)) : Json()); break;
            case FieldKind::date: put(value ? Json(isoText(std::get<DateTime>(*value))) : Json()); break;
            case FieldKind::record:
                if (value) put(std::get<std::vector<TallyRecord>>(*value).front().toJson());
                break;
            // The output is a list even where the input was a bare map, so a single entry comes
            // back as a list of one; the reader accepts both forms.
            case FieldKind::recordList:
                if (value) {
                    Json list = Json::array();
                    for (const TallyRecord& r : std::get<std::vector<TallyRecord>>(*value)) list.push_back(r.toJson());
                    put(std::move(list));
                }
                break;
            case FieldKind::textList: put(value ? std::get<Json>(*value) : Json()); break;
        }
    }
    return out;
}

// Checking the kind as well as the key is what lets the accessors call std::get without a test:
// the reader stores one variant type per kind.
int TallyRecord::fieldOf(std::string_view key, FieldKind kind) const {
    const int i = spec_->indexOf(key);
    if (i < 0 || spec_->fields[static_cast<std::size_t>(i)].kind != kind)
        throw std::logic_error(std::string(spec_->name) + " has no field \"" + std::string(key) + "\" of that kind");
    return i;
}

// The scan stops at the first slot past the wanted position, which relies on the ascending order.
// The pointer refers into this record and must not outlive it.
const TallyRecord::Value* TallyRecord::find(std::string_view key, FieldKind kind) const {
    const int i = fieldOf(key, kind);
    for (const Slot& slot : others_) {
        if (slot.field == i) return &slot.value;
        if (slot.field > i) break;
    }
    return nullptr;
}

// An empty text that was received has a slot of size 0 and comes back as an empty view, while an
// absent one gives nullopt. The view points into the record's own buffer, so it must not be used
// after the record is gone or moved.
std::optional<std::string_view> TallyRecord::text(std::string_view key) const {
    const int i = fieldOf(key, FieldKind::text);
    for (const TextSlot& slot : texts_) {
        if (slot.field == i) return std::string_view(textBytes_).substr(slot.offset, slot.size);
        if (slot.field > i) break;
    }
    return std::nullopt;
}
// After a read, a number that was missing cannot be told from a received 0, as both are stored as
// 0.0.
std::optional<double> TallyRecord::number(std::string_view key) const {
    const Value* v = find(key, FieldKind::number);
    return v ? std::optional<double>(std::get<double>(*v)) : std::nullopt;
}
std::optional<DateTime> TallyRecord::date(std::string_view key) const {
    const Value* v = find(key, FieldKind::date);
    return v ? std::optional<DateTime>(std::get<DateTime>(*v)) : std::nullopt;
}
const TallyRecord* TallyRecord::record(std::string_view key) const {
    const Value* v = find(key, FieldKind::record);
    // front() has an element to return because the reader stores exactly one record for this kind.
    return v ? &std::get<std::vector<TallyRecord>>(*v).front() : nullptr;
}
const std::vector<TallyRecord>* TallyRecord::records(std::string_view key) const {
    const Value* v = find(key, FieldKind::recordList);
    return v ? &std::get<std::vector<TallyRecord>>(*v) : nullptr;
}
const Json* TallyRecord::textList(std::string_view key) const {
    const Value* v = find(key, FieldKind::textList);
    return v ? &std::get<Json>(*v) : nullptr;
}

namespace {
// A message without a voucher is no error: it yields an empty TallyData, which the connector's
// conversion step skips. Two vouchers in one message would arrive as a list and be refused as not
// a map.
template <class J>
TallyData readData(J& map) {
    if (!map.is_object()) throw TallyTypeError("Tally message: expected a map, got " + kindName(map) + ".");
    TallyData data;
    const auto it = map.find("VOUCHER");
    if (it == map.end() || it->is_null()) return data;
    if (!it->is_object()) throw TallyTypeError("Tally message \"VOUCHER\": expected a map, got " + kindName(*it) + ".");
    // The constness of J picks the overload, so a map the caller gave up is passed on as an rvalue
    // and its line lists are moved rather than copied.
    if constexpr (std::is_const_v<J>) {
        data.vOUCHER = VOUCHER::fromJson(*it);
    } else {
        data.vOUCHER = VOUCHER::fromJson(std::move(*it));
    }
    return data;
}
}  // namespace

TallyData TallyData::fromJson(const Json& map) { return readData(map); }
TallyData TallyData::fromJson(Json&& map) { return readData(map); }

Json TallyData::toJson() const {
    Json out = Json::object();
    if (vOUCHER) out["VOUCHER"] = vOUCHER->toJson();
    return out;
}

}  // namespace tuvek::tally
