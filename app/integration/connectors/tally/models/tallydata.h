#pragma once

// The voucher model of the Tally connectors: the records a reply's messages
// are read into after their conversion to JSON (Parker convention, every leaf
// a text). Each record is described once by a key table (tallyKeys.cpp): its
// keys in order, each with its kind. One reader and one writer serve every
// table, so reading and writing keep the table's order.
//
// A record keeps only the values it was given, by field position: a voucher
// lists 549 keys but a real one carries a few dozen of them.

#include "models/jsonReader.h"
#include "store/value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tuvek::tally {

using store::DateTime;

// A value of the wrong kind ("type error").
class TallyTypeError : public JsonFormatError {
public:
    using JsonFormatError::JsonFormatError;
};
// A text that does not read as what its key holds ("format error").
class TallyFormatError : public JsonFormatError {
public:
    using JsonFormatError::JsonFormatError;
};

enum class FieldKind : std::uint8_t {
    text,        // null: absent; a text: kept as received; anything else fails
    number,      // through parseDouble; never absent after a read (null: 0.0)
    date,        // a required ISO 8601 text
    record,      // null: absent; one map: a nested record; anything else fails
    recordList,  // null: absent; a list of maps or one map: nested records
    textList,    // required; a list, kept as received; one text: a list of one line
};

struct RecordSpec;

struct FieldSpec {
    std::string_view key;
    FieldKind kind = FieldKind::text;
    const RecordSpec* nested = nullptr;  // record and recordList
};

struct RecordSpec {
    RecordSpec(std::string_view name, std::span<const FieldSpec> fields);
    RecordSpec(const RecordSpec&) = delete;
    RecordSpec& operator=(const RecordSpec&) = delete;

    std::string_view name;  // "VOUCHER"; names the record in messages
    std::span<const FieldSpec> fields;

    // The position of `key`, or -1 when the record does not list it.
    int indexOf(std::string_view key) const;
    // The field name of a key: dots and underscores removed, the first letter
    // in lower case ("LEDGERENTRIES.LIST" -> "lEDGERENTRIESLIST").
    static std::string fieldName(std::string_view key);

private:
    std::unordered_map<std::string_view, int> index_;
};

extern const RecordSpec kVoucherSpec;                // VOUCHER
extern const RecordSpec kLedgerEntrySpec;            // LEDGERENTRIESLIST
extern const RecordSpec kBillAllocationSpec;         // BILLALLOCATIONSLIST
extern const RecordSpec kInventoryEntrySpec;         // ALLINVENTORYENTRIESLIST
extern const RecordSpec kBatchAllocationSpec;        // BATCHALLOCATIONSLIST
extern const RecordSpec kAccountingAllocationSpec;   // ACCOUNTINGALLOCATIONSLIST
extern const RecordSpec kOldAuditEntryIdsListSpec;   // OLDAUDITENTRYIDSLIST
extern const RecordSpec kBasicBuyerAddressListSpec;  // BASICBUYERADDRESSLIST
extern const RecordSpec kAddressListSpec;            // ADDRESSLIST

// null: 0.0; a JSON integer or real: its value; a text: a decimal number with
// optional blanks around it, an optional sign, an optional exponent, or
// "Infinity"/"NaN" after an optional sign; "" and "1,180.00" throw
// TallyFormatError; any other value throws TallyTypeError.
double parseDouble(const Json& value);

// One record of the model; immutable once read.
class TallyRecord {
public:
    explicit TallyRecord(const RecordSpec& spec) : spec_(&spec) {}

    // Reads `map` (a JSON object) by the table: keys in table order, the first
    // failure wins; keys the table does not list are ignored. Throws
    // TallyTypeError or TallyFormatError.
    static TallyRecord read(const RecordSpec& spec, const Json& map);
    // As above, taking the texts out of `map` instead of copying them.
    static TallyRecord read(const RecordSpec& spec, Json&& map);

    // Keys in table order: texts and numbers always (absent: null), the date
    // always, nested records only when present.
    Json toJson() const;

    const RecordSpec& spec() const { return *spec_; }

    // By key; nullptr / nullopt when absent. A key the table does not list, or
    // of another kind, is a programming error (std::logic_error).
    std::optional<std::string_view> text(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<DateTime> date(std::string_view key) const;
    const TallyRecord* record(std::string_view key) const;
    const std::vector<TallyRecord>* records(std::string_view key) const;
    const Json* textList(std::string_view key) const;

    // How many fields hold a value.
    std::size_t presentCount() const { return texts_.size() + others_.size(); }

private:
    // Texts are most of a record: kept back to back in one buffer.
    struct TextSlot {
        std::uint16_t field;
        std::uint32_t offset;
        std::uint32_t size;
    };
    using Value = std::variant<double, DateTime, std::vector<TallyRecord>, Json>;
    struct Slot {
        int field;
        Value value;
    };
    template <class J>
    static TallyRecord readImpl(const RecordSpec& spec, J& map);
    int fieldOf(std::string_view key, FieldKind kind) const;
    const Value* find(std::string_view key, FieldKind kind) const;

    const RecordSpec* spec_;
    std::string textBytes_;
    std::vector<TextSlot> texts_;  // ascending field position
    std::vector<Slot> others_;     // ascending field position
};

// A record kind of the model, by its table.
template <const RecordSpec& Spec>
class TallyRecordOf : public TallyRecord {
public:
    TallyRecordOf() : TallyRecord(Spec) {}
    explicit TallyRecordOf(TallyRecord record) : TallyRecord(std::move(record)) {}
    static TallyRecordOf fromJson(const Json& map) { return TallyRecordOf(read(Spec, map)); }
    static TallyRecordOf fromJson(Json&& map) { return TallyRecordOf(read(Spec, std::move(map))); }
};

using BILLALLOCATIONSLIST = TallyRecordOf<kBillAllocationSpec>;
using BATCHALLOCATIONSLIST = TallyRecordOf<kBatchAllocationSpec>;
using ACCOUNTINGALLOCATIONSLIST = TallyRecordOf<kAccountingAllocationSpec>;
using OLDAUDITENTRYIDSLIST = TallyRecordOf<kOldAuditEntryIdsListSpec>;
using BASICBUYERADDRESSLIST = TallyRecordOf<kBasicBuyerAddressListSpec>;
using ADDRESSLIST = TallyRecordOf<kAddressListSpec>;

using LEDGERENTRIESLIST = TallyRecordOf<kLedgerEntrySpec>;
using ALLINVENTORYENTRIESLIST = TallyRecordOf<kInventoryEntrySpec>;

// "AMOUNT" of a ledger or inventory entry (0.0 when it was missing or null).
inline double aMOUNT(const TallyRecord& entry) { return entry.number("AMOUNT").value_or(0.0); }

class VOUCHER : public TallyRecordOf<kVoucherSpec> {
public:
    using TallyRecordOf::TallyRecordOf;
    static VOUCHER fromJson(const Json& map) { return VOUCHER(read(kVoucherSpec, map)); }
    static VOUCHER fromJson(Json&& map) { return VOUCHER(read(kVoucherSpec, std::move(map))); }

    std::optional<std::string_view> vOUCHERNUMBER() const { return text("VOUCHERNUMBER"); }
    std::optional<std::string_view> pARTYLEDGERNAME() const { return text("PARTYLEDGERNAME"); }
    std::optional<std::string_view> sTATENAME() const { return text("STATENAME"); }
    DateTime dATE() const { return date("DATE").value_or(DateTime{}); }
    // The one ledger entry, or nullptr.
    const TallyRecord* lEDGERENTRIESLIST() const { return record("LEDGERENTRIES.LIST"); }
    // The inventory entries, or nullptr when the voucher lists none.
    const std::vector<TallyRecord>* aLLINVENTORYENTRIESLIST() const { return records("ALLINVENTORYENTRIES.LIST"); }
};

// One message of a reply: the voucher it holds under "VOUCHER", if any.
struct TallyData {
    std::optional<VOUCHER> vOUCHER;

    // "VOUCHER" absent or null: no voucher; a map: read as VOUCHER; anything
    // else throws TallyTypeError.
    static TallyData fromJson(const Json& map);
    static TallyData fromJson(Json&& map);
    // {"VOUCHER": …} when there is a voucher, else {}.
    Json toJson() const;
};
// Tally ERP 9 reads the same messages into the same record.
using TallyERPData = TallyData;

}  // namespace tuvek::tally
