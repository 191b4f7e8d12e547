/*
 * Checks how Tally vouchers become invoices. message() reads JSON into a record, transform()
 * builds the service for a tax mode and its rates, and toInvoiceData() maps a list of records to
 * invoices, which may be fewer because some vouchers are skipped. The total comes from the ledger
 * entry and the lines from the inventory entries, so the two can differ in sign and amount. Prices
 * and totals are compared exactly, without a tolerance.
 */
#include "text/isoTime.h"
#include "integration/connectors/tally/transformService.h"
#include "support/connectors/taxesAre.h"

#include <gtest/gtest.h>

namespace tuvek::tally {
namespace {

using TaxList = std::vector<testing::ExpectedTax>;
using testing::taxesAre;

// JSON that does not parse or that the model refuses throws here and fails the calling test.
TallyData message(const char* json) { return TallyData::fromJson(Json::parse(json)); }

// The ledger amount is negative and the line positive, yet both give 1180 on the invoice. The
// inventory field holds a single object here; SkipsAndNames gives it an array.
const char* kChair = R"({"VOUCHER": {"DATE": "20240301", "VOUCHERNUMBER": "S-1", "PARTYLEDGERNAME": "Ada",
    "STATENAME": "Lagos", "LEDGERENTRIES.LIST": {"AMOUNT": "-1180.00"},
    "ALLINVENTORYENTRIES.LIST": {"STOCKITEMNAME": "Chair", "AMOUNT": "1180.00"}}})";

// vat and ct are percentages, so 7.5 stands for 7.5 %, not for a factor. Without onSkipped the
// service gets an empty callback.
TallyTransformService transform(TaxBreakUpTypes type, double vat = 0, double ct = 0,
                                TallyTransformService::SkipReport onSkipped = {}) {
    return TallyTransformService(TransformSettings{"R1", type, vat, ct}, std::move(onSkipped));
}

TEST(TallyTransform, StandardGolden) {
    const std::vector<TallyData> records{message(kChair)};
    const std::vector<Invoice> invoices = transform(TaxBreakUpTypes::standard).toInvoiceData(records);
    ASSERT_EQ(invoices.size(), 1u);
    const Invoice& inv = invoices[0];
    EXPECT_EQ(inv.invoiceNumber, "S-1");
    EXPECT_EQ(inv.spareText, "");
    EXPECT_EQ(inv.billedTo.name, "Ada");
    EXPECT_EQ(inv.billedTo.email, "");
    EXPECT_EQ(inv.billedTo.phone, "");
    EXPECT_EQ(inv.billedTo.address, "Lagos");
    EXPECT_EQ(inv.createdAt, *parseIsoDateTime("20240301"));
    EXPECT_FALSE(inv.synced);
    // The tax is a share of the amount that already includes it, not added on top: 12.5 % of 1180
    // is 147.5, and 1180 - 147.5 = 1032.5. A double holds these values exactly, which makes
    // EXPECT_EQ fit for them.
    EXPECT_EQ(inv.total.amountTaxExcluded, 1032.5);
    EXPECT_EQ(inv.total.amountTaxIncluded, 1180.0);
    EXPECT_EQ(inv.total.taxAmount, 147.5);
    EXPECT_EQ(inv.total.discount, 0.0);
    EXPECT_EQ(inv.total.roundOff, 0.0);
    // Standard mode leaves the total without tax entries, while the line below carries one entry
    // of zeros.
    EXPECT_TRUE(inv.total.taxes.empty());
    ASSERT_EQ(inv.items.size(), 1u);
    const Items& line = inv.items[0];
    EXPECT_EQ(line.id, "1");
    EXPECT_EQ(line.name, "Chair");
    EXPECT_EQ(line.description, "");
    EXPECT_EQ(line.quantity, 1);
    EXPECT_EQ(line.taxCode, "");
    EXPECT_EQ(line.price, 1032.5);
    EXPECT_EQ(line.taxAmount, 147.5);
    EXPECT_EQ(line.discount, 0.0);
    EXPECT_EQ(line.finalPrice, 1180.0);
    EXPECT_EQ(line.unitPrice, 1180.0);
    EXPECT_EQ(line.revenueCode, "R1");
    EXPECT_THAT(line.taxes, taxesAre({{"CONSUMPTIONTAX", 0.0, 0.0}}));
}

TEST(TallyTransform, CompositeTaxes) {
    const struct {
        const char* name;
        // amount is that of the line; the ledger stays at kChair's -1180.00, so negativeLine
        // expects the same total taxes as rates.
        double vat, ct, amount;
        // Entries are name, amount and percentage: 7.5 % of 1180 is 88.5 and 5 % is 59, and on the
        // line of -200 they are -15 and -10.
        TaxList total, line;
        // These two do not follow the rates: noRates still expects 147.5. For -200 the tax is 12.5
        // % of the amount without its sign, 25, and the price is -200 - 25 = -225.
        double price, taxAmount;
    } cases[] = {
        {"rates", 7.5, 5, 1180, {{"VAT", 88.5, 7.5}, {"CONSUMPTIONTAX", 59.0, 5.0}},
         {{"VAT", 88.5, 7.5}, {"CONSUMPTIONTAX", 59.0, 5.0}}, 1032.5, 147.5},
        {"noRates", 0, 0, 1180, {{"VAT", 0.0, 0.0}, {"CONSUMPTIONTAX", 0.0, 0.0}},
         {{"VAT", 0.0, 0.0}, {"CONSUMPTIONTAX", 0.0, 0.0}}, 1032.5, 147.5},
        // The line keeps its sign; the total is taken on |ledger|.
        {"negativeLine", 7.5, 5, -200, {{"VAT", 88.5, 7.5}, {"CONSUMPTIONTAX", 59.0, 5.0}},
         {{"VAT", -15.0, 7.5}, {"CONSUMPTIONTAX", -10.0, 5.0}}, -225.0, 25.0},
    };
    for (const auto& c : cases) {
        Json m = Json::parse(kChair);
        // The model takes amounts as text; to_string() writes six decimals, such as 1180.000000,
        // which read back to the same number.
        m["VOUCHER"]["ALLINVENTORYENTRIES.LIST"]["AMOUNT"] = std::to_string(c.amount);
        const std::vector<TallyData> records{TallyData::fromJson(m)};
        const auto invoices = transform(TaxBreakUpTypes::composite, c.vat, c.ct).toInvoiceData(records);
        ASSERT_EQ(invoices.size(), 1u) << c.name;
        EXPECT_THAT(invoices[0].total.taxes, taxesAre(c.total)) << c.name;
        EXPECT_THAT(invoices[0].items[0].taxes, taxesAre(c.line)) << c.name;
        EXPECT_EQ(invoices[0].items[0].price, c.price) << c.name;
        EXPECT_EQ(invoices[0].items[0].taxAmount, c.taxAmount) << c.name;
        EXPECT_EQ(invoices[0].items[0].finalPrice, c.amount) << c.name;
        // Every invoice owns its tax lists: the total's are not the line's.
        EXPECT_NE(&invoices[0].total.taxes, &invoices[0].items[0].taxes);
    }
}

TEST(TallyTransform, SkipsAndNames) {
    const std::vector<TallyData> records{
        message(R"({"VOUCHER": {"DATE": "20240301", "LEDGERENTRIES.LIST": {"AMOUNT": "10"},
            "ALLINVENTORYENTRIES.LIST": [{"AMOUNT": "1"}, {"STOCKITEMNAME": "X", "AMOUNT": "2"}, {"AMOUNT": "3"}]}})"),
        message(R"({"OTHER": {"A": "b"}})"),
        message(R"({"VOUCHER": {"DATE": "20240301", "VOUCHERNUMBER": "no ledger"}})"),
        message(R"({"VOUCHER": {"DATE": "20240301", "VOUCHERNUMBER": "zero", "LEDGERENTRIES.LIST": {"AMOUNT": "-0"}}})"),
        message(R"({"VOUCHER": {"DATE": "20240302", "VOUCHERNUMBER": "B", "LEDGERENTRIES.LIST": {"AMOUNT": "5"}}})"),
    };
    const auto invoices = transform(TaxBreakUpTypes::standard).toInvoiceData(records);
    // Left out are the record without a VOUCHER, the voucher without a ledger entry and the one
    // whose ledger amount is zero, where -0 counts as zero.
    ASSERT_EQ(invoices.size(), 2u);
    // A field missing from the voucher stays unset; it does not become an empty text.
    EXPECT_EQ(invoices[0].invoiceNumber, std::nullopt);
    EXPECT_FALSE(invoices[0].billedTo.name);
    EXPECT_FALSE(invoices[0].billedTo.address);
    ASSERT_EQ(invoices[0].items.size(), 3u);
    EXPECT_EQ(invoices[0].items[0].name, "Item 1");
    EXPECT_EQ(invoices[0].items[1].name, "X");
    // The number counts the unnamed lines and not the position: the third line is Item 2 because X
    // used up no number.
    EXPECT_EQ(invoices[0].items[2].name, "Item 2");
    EXPECT_EQ(invoices[1].invoiceNumber, "B");
    // A voucher without inventory entries is kept, since its ledger amount of 5 is enough for a
    // total.
    EXPECT_TRUE(invoices[1].items.empty());
    EXPECT_EQ(invoices[1].total.amountTaxIncluded, 5.0);
    EXPECT_TRUE(transform(TaxBreakUpTypes::standard).toInvoiceData({}).empty());
}

TEST(TallyTransform, NonFiniteAmountSkipsTheVoucherWithAReport) {
    // Declared before the service, whose callback writes to it by reference.
    std::vector<std::string> reports;
    const auto t = transform(TaxBreakUpTypes::composite, 7.5, 5,
                             [&](const std::string& voucher, const std::string& why) {
                                 reports.push_back(voucher + ": " + why);
                             });
    // N1 fails in the ledger, N2 in a line although its ledger is fine, and N3 because 1e999 is
    // beyond the range of a double. kChair comes last to show that a skipped voucher does not end
    // the run.
    const std::vector<TallyData> records{
        message(R"({"VOUCHER": {"DATE": "20240301", "VOUCHERNUMBER": "N1", "LEDGERENTRIES.LIST": {"AMOUNT": "NaN"}}})"),
        message(R"({"VOUCHER": {"DATE": "20240301", "VOUCHERNUMBER": "N2", "LEDGERENTRIES.LIST": {"AMOUNT": "10"},
            "ALLINVENTORYENTRIES.LIST": {"AMOUNT": "-Infinity"}}})"),
        message(R"({"VOUCHER": {"DATE": "20240301", "VOUCHERNUMBER": "N3", "LEDGERENTRIES.LIST": {"AMOUNT": "1e999"}}})"),
        message(kChair),
    };
    const auto invoices = t.toInvoiceData(records);
    ASSERT_EQ(invoices.size(), 1u);
    EXPECT_EQ(invoices[0].invoiceNumber, "S-1");
    ASSERT_EQ(reports.size(), 3u);
    // Reports come in the order of the records, and each text holds the voucher's number.
    EXPECT_NE(reports[0].find("N1"), std::string::npos);
    EXPECT_NE(reports[1].find("N2"), std::string::npos);
    EXPECT_NE(reports[2].find("N3"), std::string::npos);
}

}  // namespace
}  // namespace tuvek::tally
