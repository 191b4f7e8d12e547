/*
 * Pins down how voucher JSON is read into records and written back, using GoogleTest. The key
 * tables are checked first, since the sizes expected later follow from their field counts, and
 * then the number reader that the amounts go through. The remaining tests push maps through
 * fromJson, look at the accessors, and compare toJson with the expected output, including a second
 * read of what was written. Failing input is sorted by exception: TallyFormatError for text whose
 * content is malformed, TallyTypeError for a value of the wrong JSON kind. The tests share no
 * state, so they can run in any order.
 */
#include "text/isoTime.h"
#include "integration/connectors/tally/models/tallydata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace tuvek::tally {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// A key added to or removed from a table changes its count here, and also the toJson sizes
// expected further down, which are these counts less the nested keys that are absent.
TEST(TallyKeyTables, CountsKindsAndNames) {
    const struct {
        const RecordSpec& spec;
        std::size_t fields;
    } tables[] = {{kVoucherSpec, 549},       {kLedgerEntrySpec, 149},          {kBillAllocationSpec, 13},
                  {kInventoryEntrySpec, 97}, {kBatchAllocationSpec, 49},       {kAccountingAllocationSpec, 149},
                  {kAddressListSpec, 1},     {kBasicBuyerAddressListSpec, 1}, {kOldAuditEntryIdsListSpec, 1}};
    for (const auto& t : tables) {
        EXPECT_EQ(t.spec.fields.size(), t.fields) << t.spec.name;
        std::set<std::string> names;
        // fieldName drops dots and underscores and lowers the first letter, so two different keys
        // could collapse into one name. The set would then be smaller than the table.
        for (const FieldSpec& f : t.spec.fields) names.insert(RecordSpec::fieldName(f.key));
        EXPECT_EQ(names.size(), t.fields) << t.spec.name;  // no two keys share a field
    }
    // indexOf counts from zero, so DATE at 5 is the sixth key.
    EXPECT_EQ(kVoucherSpec.indexOf("DATE"), 5);
    EXPECT_EQ(kVoucherSpec.indexOf("STATENAME"), 65);
    EXPECT_EQ(kVoucherSpec.indexOf("PARTYLEDGERNAME"), 102);
    EXPECT_EQ(kVoucherSpec.indexOf("VOUCHERNUMBER"), 130);
    EXPECT_EQ(kVoucherSpec.indexOf("ALLINVENTORYENTRIES.LIST"), 533);
    EXPECT_EQ(kVoucherSpec.indexOf("LEDGERENTRIES.LIST"), 543);
    EXPECT_EQ(kLedgerEntrySpec.indexOf("AMOUNT"), 65);
    EXPECT_EQ(kInventoryEntrySpec.indexOf("AMOUNT"), 47);
    EXPECT_EQ(RecordSpec::fieldName("EIDEFAULTLED_CLASSNAME"), "eIDEFAULTLEDCLASSNAME");
    EXPECT_EQ(RecordSpec::fieldName("LEDGERENTRIES.LIST"), "lEDGERENTRIESLIST");
    // The accounting allocation lists the ledger entry's keys, with AMOUNT and
    // BILLALLOCATIONS.LIST as texts.
    for (std::size_t i = 0; i < kLedgerEntrySpec.fields.size(); ++i) {
        // Both tables are walked with one index, which relies on them having the same length, 149
        // each as counted above, and the same key order.
        const FieldSpec& ledger = kLedgerEntrySpec.fields[i];
        const FieldSpec& allocation = kAccountingAllocationSpec.fields[i];
        EXPECT_EQ(ledger.key, allocation.key);
        if (ledger.key == "AMOUNT" || ledger.key == "BILLALLOCATIONS.LIST") {
            EXPECT_EQ(allocation.kind, FieldKind::text);
            EXPECT_NE(ledger.kind, FieldKind::text);
        } else {
            EXPECT_EQ(ledger.kind, allocation.kind) << ledger.key;
        }
    }
}

// Surrounding blanks, a leading plus and a missing digit on one side of the point are accepted.
// Null reads as 0.0, whereas an empty text is an error.
TEST(TallyParseDouble, Grammar) {
    const struct {
        Json in;
        double out;
    } good[] = {{nullptr, 0.0},         {3, 3.0},           {"-1180.00", -1180.0}, {"1e3", 1000.0},
                {" 12.5 ", 12.5},       {"+5", 5.0},        {".5", 0.5},           {"5.", 5.0},
                {"-2.5E-1", -0.25},     {2.25, 2.25},       {"\t7\n", 7.0}};
    for (const auto& c : good) EXPECT_EQ(parseDouble(c.in), c.out) << c.in.dump();
    // NaN compares unequal to itself, so it needs isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(parseDouble("NaN")));
    EXPECT_EQ(parseDouble("-Infinity"), -INFINITY);
    // A value too large for a double becomes infinity and does not throw.
    EXPECT_EQ(parseDouble("1e400"), INFINITY);
    // The special values are matched by exact spelling: "NaN" and "-Infinity" pass above, "nan"
    // and "inf" fail here. Thousands separators, hex and an exponent without digits fail too.
    for (const char* bad : {"", " ", "1,180.00", "0x10", "inf", "nan", "1e", ".", "₦5", "5 5", "--5", "e3"})
        EXPECT_THROW(parseDouble(bad), TallyFormatError) << bad;
    for (const Json& bad : {Json(true), Json::object(), Json::array()}) EXPECT_THROW(parseDouble(bad), TallyTypeError);
}

TEST(TallyVoucher, DateOnlyMapWritesTheTextKeysAsNull) {
    const VOUCHER v = VOUCHER::fromJson(parse(R"({"DATE": "20240301", "NOT A KEY": "x"})"));
    // The compact form without a time reads as midnight. With no zone in the text, isUtc stays
    // false.
    EXPECT_EQ(v.dATE(), *parseIsoDateTime("2024-03-01T00:00:00"));
    EXPECT_FALSE(v.dATE().isUtc);
    // Unknown keys are dropped on reading and don't count as present.
    EXPECT_EQ(v.presentCount(), 1u);
    const Json written = v.toJson();
    // 549 keys less the five nested ones, which are omitted when absent, while absent text keys
    // are written as null.
    EXPECT_EQ(written.size(), 544u);
    EXPECT_FALSE(written.contains("NOT A KEY"));
    EXPECT_FALSE(written.contains("LEDGERENTRIES.LIST"));
    EXPECT_EQ(written.begin().key(), "ACTIVETO");  // nested keys left out, order kept
    EXPECT_TRUE(written["VOUCHERNUMBER"].is_null());
    // The nulls just written read back as absent texts, so a second pass changes nothing.
    EXPECT_EQ(VOUCHER::fromJson(written).toJson(), written);
}

// Covers the nested records at each level, with the same AMOUNT key held as a number in some
// records and as text in others.
TEST(TallyVoucher, RoundTripKeepsTextsAndNesting) {
    const Json in = parse(R"({
      "ADDRESS.LIST": {"ADDRESS": ["12 Marina", "Lagos"]},
      "BASICBUYERADDRESS.LIST": {"BASICBUYERADDRESS": []},
      "OLDAUDITENTRYIDS.LIST": {"OLDAUDITENTRYIDS": "-1"},
      "DATE": "2024-03-01T10:20:30Z",
      "VOUCHERNUMBER": "", "PARTYLEDGERNAME": "Ada & Co", "EWAYBILLDETAILS.LIST": "\u0004 Not Applicable",
      "ALLINVENTORYENTRIES.LIST": {"STOCKITEMNAME": "Chair", "AMOUNT": "1200.50",
          "BATCHALLOCATIONS.LIST": {"AMOUNT": "1200.50", "GODOWNNAME": "Main"},
          "ACCOUNTINGALLOCATIONS.LIST": {"AMOUNT": "250.00", "OLDAUDITENTRYIDS.LIST": {"OLDAUDITENTRYIDS": "-1"}}},
      "LEDGERENTRIES.LIST": {"LEDGERNAME": "Sales", "AMOUNT": "-1180.00",
          "BILLALLOCATIONS.LIST": {"NAME": "1", "AMOUNT": "250.00"}}
    })");
    const VOUCHER v = VOUCHER::fromJson(in);
    // An empty text is a present value, distinct from a missing key such as STATENAME below, which
    // yields an empty optional.
    EXPECT_EQ(*v.vOUCHERNUMBER(), "");
    EXPECT_EQ(*v.pARTYLEDGERNAME(), "Ada & Co");
    EXPECT_FALSE(v.sTATENAME());
    EXPECT_TRUE(v.dATE().isUtc);
    EXPECT_EQ(isoText(v.dATE()), "2024-03-01T10:20:30.000Z");
    // ASSERT stops the test here, because the next line dereferences the pointer.
    ASSERT_NE(v.lEDGERENTRIESLIST(), nullptr);
    EXPECT_EQ(aMOUNT(*v.lEDGERENTRIESLIST()), -1180.0);
    ASSERT_NE(v.aLLINVENTORYENTRIESLIST(), nullptr);
    ASSERT_EQ(v.aLLINVENTORYENTRIESLIST()->size(), 1u);  // a single map is a list of one
    EXPECT_EQ(aMOUNT(v.aLLINVENTORYENTRIESLIST()->front()), 1200.5);

    const Json out = v.toJson();
    EXPECT_EQ(out["ADDRESS.LIST"], parse(R"({"ADDRESS": ["12 Marina", "Lagos"]})"));
    EXPECT_EQ(out["BASICBUYERADDRESS.LIST"], parse(R"({"BASICBUYERADDRESS": []})"));
    EXPECT_EQ(out["OLDAUDITENTRYIDS.LIST"], parse(R"({"OLDAUDITENTRYIDS": "-1"})"));
    EXPECT_EQ(out["DATE"], "2024-03-01T10:20:30.000Z");
    // The JSON escape in the input is decoded by the parser, so the output holds the control
    // character itself.
    EXPECT_EQ(out["EWAYBILLDETAILS.LIST"], "\x04 Not Applicable");
    // Inventory entries are written as an array even when a single map was read, while the ledger
    // entry below stays a map.
    const Json& entry = out["ALLINVENTORYENTRIES.LIST"];
    ASSERT_TRUE(entry.is_array());
    ASSERT_EQ(entry.size(), 1u);
    // Both nested lists are present, so all 97 keys are written.
    EXPECT_EQ(entry[0].size(), 97u);
    EXPECT_TRUE(entry[0]["AMOUNT"].is_number_float());
    EXPECT_EQ(entry[0]["AMOUNT"], 1200.5);
    // Batch and accounting amounts stay texts, so the trailing zero of "1200.50" survives. The
    // entry's own AMOUNT went through a double and is written as 1200.5.
    EXPECT_EQ(entry[0]["BATCHALLOCATIONS.LIST"]["AMOUNT"], "1200.50");
    EXPECT_EQ(entry[0]["BATCHALLOCATIONS.LIST"].size(), 49u);
    EXPECT_EQ(entry[0]["ACCOUNTINGALLOCATIONS.LIST"]["AMOUNT"], "250.00");
    EXPECT_EQ(entry[0]["ACCOUNTINGALLOCATIONS.LIST"].size(), 149u);
    const Json& ledger = out["LEDGERENTRIES.LIST"];
    EXPECT_EQ(ledger.size(), 148u);  // no OLDAUDITENTRYIDS.LIST
    EXPECT_EQ(ledger["AMOUNT"], -1180.0);
    EXPECT_EQ(ledger["BILLALLOCATIONS.LIST"], parse(R"({"YEAREND": null, "NAME": "1", "BILLCREDITPERIOD": null,
        "TDSDEDUCTEESECTIONNUMBER": null, "TDSLEDGERNC": null, "SERVICETAXLEDGER": null, "BILLTYPE": null,
        "SUMNAME": null, "TDSDEDUCTEEISSPECIALRATE": null, "TDSDEDUCTEESPECIALRATE": null, "AMOUNT": "250.00",
        "INTERESTCOLLECTION.LIST": null, "STBILLCATEGORIES.LIST": null})"));
    // Written and read again: the same record.
    EXPECT_EQ(VOUCHER::fromJson(out).toJson(), out);
    // Reading from an rvalue takes the texts and gives the same record.
    EXPECT_EQ(VOUCHER::fromJson(Json(in)).toJson(), out);
}

TEST(TallyVoucher, EntriesWrittenFromTwoKeys) {
    const Json ledger = LEDGERENTRIESLIST::fromJson(parse(R"({"LEDGERNAME": "Sales", "AMOUNT": "-1180.00"})")).toJson();
    // 149 keys less the two absent nested ones, BILLALLOCATIONS.LIST and OLDAUDITENTRYIDS.LIST.
    EXPECT_EQ(ledger.size(), 147u);
    EXPECT_EQ(ledger["AMOUNT"], -1180.0);
    const Json entry = ALLINVENTORYENTRIESLIST::fromJson(parse(R"({"STOCKITEMNAME": "Chair", "AMOUNT": "100"})")).toJson();
    // 97 keys less BATCHALLOCATIONS.LIST and ACCOUNTINGALLOCATIONS.LIST.
    EXPECT_EQ(entry.size(), 95u);
    EXPECT_EQ(entry["AMOUNT"], 100.0);
    EXPECT_EQ(aMOUNT(ALLINVENTORYENTRIESLIST::fromJson(parse(R"({"AMOUNT": null})"))), 0.0);
    EXPECT_EQ(aMOUNT(ALLINVENTORYENTRIESLIST::fromJson(parse(R"({"AMOUNT": "-1200.50"})"))), -1200.5);
    // A missing amount reads as zero, the same as an explicit null.
    EXPECT_EQ(aMOUNT(LEDGERENTRIESLIST::fromJson(parse("{}"))), 0.0);
}

// The two list shapes differ: the id list holds one optional text and rejects an array, while an
// address holds a list of lines and its key is required.
TEST(TallyVoucher, IdAndAddressLists) {
    EXPECT_EQ(OLDAUDITENTRYIDSLIST::fromJson(parse("{}")).toJson(), parse(R"({"OLDAUDITENTRYIDS": null})"));
    EXPECT_EQ(*OLDAUDITENTRYIDSLIST::fromJson(parse(R"({"OLDAUDITENTRYIDS": "-1"})")).text("OLDAUDITENTRYIDS"), "-1");
    EXPECT_THROW(OLDAUDITENTRYIDSLIST::fromJson(parse(R"({"OLDAUDITENTRYIDS": ["-1", "-2"]})")), TallyTypeError);
    // A one-line address arrives as a text: a list of that line.
    EXPECT_EQ(ADDRESSLIST::fromJson(parse(R"({"ADDRESS": "Lagos"})")).toJson(), parse(R"({"ADDRESS": ["Lagos"]})"));
    EXPECT_EQ(BASICBUYERADDRESSLIST::fromJson(parse(R"({"BASICBUYERADDRESS": "x"})")).toJson(),
              parse(R"({"BASICBUYERADDRESS": ["x"]})"));
    for (const char* bad : {"{}", R"({"ADDRESS": null})", R"({"ADDRESS": {"A": "b"}})", R"({"ADDRESS": 5})"})
        EXPECT_THROW(ADDRESSLIST::fromJson(parse(bad)), TallyTypeError) << bad;
}

// Each case: a voucher map that must fail, and the error kind and key it names.
TEST(TallyVoucher, KindsThatFail) {
    // Quotes inside the expected names pin the whole key, so "AMOUNT" cannot match a longer one.
    // Two ledger maps fail because that key takes a single record, unlike inventory entries, where
    // only the non-map element is refused. A bill's AMOUNT of 250 fails because that field is a
    // text, although a number suits the ledger's own AMOUNT.
    const struct {
        const char* json;
        bool format;  // else a type error
        const char* names;
    } cases[] = {
        {R"({})", false, "\"DATE\""},
        {R"({"DATE": null})", false, "\"DATE\""},
        {R"({"DATE": 20240301})", false, "\"DATE\""},
        {R"({"DATE": "01-03-2024"})", true, "Invalid date format"},
        {R"({"DATE": "2024-13-01"})", true, "Time out of range"},
        {R"({"DATE": "20240301", "VOUCHERNUMBER": 5})", false, "\"VOUCHERNUMBER\""},
        {R"({"DATE": "20240301", "EWAYBILLDETAILS.LIST": {"A": "b"}})", false, "\"EWAYBILLDETAILS.LIST\""},
        {R"({"DATE": "20240301", "LEDGERENTRIES.LIST": [{}, {}]})", false, "\"LEDGERENTRIES.LIST\""},
        {R"({"DATE": "20240301", "LEDGERENTRIES.LIST": {"AMOUNT": ""}})", true, "\"AMOUNT\""},
        {R"({"DATE": "20240301", "LEDGERENTRIES.LIST": {"AMOUNT": true}})", false, "\"AMOUNT\""},
        {R"({"DATE": "20240301", "LEDGERENTRIES.LIST": {"BILLALLOCATIONS.LIST": [{}, {}]}})", false, "BILLALLOCATIONS"},
        {R"({"DATE": "20240301", "LEDGERENTRIES.LIST": {"BILLALLOCATIONS.LIST": {"AMOUNT": 250}}})", false, "\"AMOUNT\""},
        {R"({"DATE": "20240301", "LEDGERENTRIES.LIST": {"SERVICETAXDETAILS.LIST": []}})", false, "SERVICETAXDETAILS"},
        {R"({"DATE": "20240301", "ALLINVENTORYENTRIES.LIST": "x"})", false, "ALLINVENTORYENTRIES"},
        {R"({"DATE": "20240301", "ALLINVENTORYENTRIES.LIST": [{}, "x"]})", false, "ALLINVENTORYENTRIES"},
        {R"({"DATE": "20240301", "ALLINVENTORYENTRIES.LIST": {"BATCHALLOCATIONS.LIST": [{}, {}]}})", false, "BATCHALLOCATIONS"},
        {R"({"DATE": "20240301", "ALLINVENTORYENTRIES.LIST": {"ACCOUNTINGALLOCATIONS.LIST": {"BILLALLOCATIONS.LIST": {}}}})",
         false, "\"BILLALLOCATIONS.LIST\""},
        {R"({"DATE": "20240301", "ALLINVENTORYENTRIES.LIST": {"ACCOUNTINGALLOCATIONS.LIST": {"OLDAUDITENTRYIDS.LIST": []}}})",
         false, "OLDAUDITENTRYIDS"},
        // The first key in table order wins: ADDRESS.LIST (1), DATE (6), LEDGERENTRIES.LIST (544).
        {R"({"LEDGERENTRIES.LIST": [], "ADDRESS.LIST": []})", false, "\"ADDRESS.LIST\""},
        {R"({"LEDGERENTRIES.LIST": []})", false, "\"DATE\""},
        {R"({"DATE": "20240301", "ADDRESS.LIST": {"ADDRESS": {}}})", false, "\"ADDRESS\""},
    };
    for (const auto& c : cases) {
        try {
            VOUCHER::fromJson(parse(c.json));
            // Reached only when nothing was thrown. The failure is recorded and the loop goes on
            // to the next case.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const TallyFormatError& e) {
            // The exception type picks the branch, and the flag then confirms that this was the
            // kind expected.
            EXPECT_TRUE(c.format) << c.json << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
        } catch (const TallyTypeError& e) {
            EXPECT_FALSE(c.format) << c.json << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
        }
    }
}

TEST(TallyVoucher, AcceptedForms) {
    const VOUCHER v = VOUCHER::fromJson(parse(R"({"DATE": "2024-03-01 10:20:30.5+01:00", "ALLINVENTORYENTRIES.LIST": [],
        "LEDGERENTRIES.LIST": null, "VOUCHERNUMBER": null})"));
    // The +01:00 offset is applied, turning 10:20 into 09:20 UTC, and the fraction .5 is padded to
    // three digits.
    EXPECT_EQ(isoText(v.dATE()), "2024-03-01T09:20:30.500Z");
    // An empty array is a present, empty list and is written back as one, whereas null gives a
    // null pointer, as the ledger check below shows.
    ASSERT_NE(v.aLLINVENTORYENTRIESLIST(), nullptr);
    EXPECT_TRUE(v.aLLINVENTORYENTRIESLIST()->empty());
    EXPECT_EQ(v.toJson()["ALLINVENTORYENTRIES.LIST"], Json::array());
    EXPECT_EQ(v.lEDGERENTRIESLIST(), nullptr);
    EXPECT_FALSE(v.vOUCHERNUMBER());

    // The outer map may lack a voucher and then writes an empty object, but a VOUCHER that isn't a
    // map is an error.
    const TallyData none = TallyData::fromJson(parse(R"({"OTHER": "x"})"));
    EXPECT_FALSE(none.vOUCHER);
    EXPECT_EQ(none.toJson(), Json::object());
    EXPECT_THROW(TallyData::fromJson(parse(R"({"VOUCHER": "x"})")), TallyTypeError);
    EXPECT_EQ(TallyData::fromJson(parse(R"({"VOUCHER": {"DATE": "20240301"}})")).toJson()["VOUCHER"].size(), 544u);
}

}  // namespace
}  // namespace tuvek::tally
