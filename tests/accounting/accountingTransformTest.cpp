/*
 * Feeds literal invoice JSON from QuickBooks Online and Xero through each provider's model and
 * then its transform service, and compares the resulting common Invoice field by field. Reading
 * and converting are separate stages with separate errors: fromJson throws JsonFormatError for a
 * malformed record, while toInvoiceData throws std::invalid_argument for one that reads but lacks
 * something the conversion needs. The tax settings choose between a composite split by configured
 * rates and the standard path. The Xero transform also takes a clock, because a date it does not
 * recognise falls back to the present time.
 */
#include "integration/connectors/quickBookOnline/quickBookTransformService.h"
#include "integration/connectors/xero/xeroTransformService.h"

#include "text/isoTime.h"
#include "support/connectors/manualTime.h"
#include "support/connectors/taxesAre.h"

#include <gtest/gtest.h>

namespace tuvek {
namespace {

using testing::ManualClock;
using testing::taxesAre;

// vat and ct are percentages, so 7.5 means 7.5 %. An empty revenue leaves the revenue code of a
// line to the source record.
TransformSettings settings(TaxBreakUpTypes type, double vat, double ct, std::string revenue = "R-1") {
    return TransformSettings{std::move(revenue), type, vat, ct};
}

// ---- QuickBooks Online ----

quickbook::QuickBookInvoice qbInvoice(const char* json) {
    // The parsed document is a named local so that it outlives the reader built on it.
    const Json value = Json::parse(json);
    return quickbook::QuickBookInvoice::fromJson(JsonObjectReader(value));
}

// The figures agree with each other: 2.5 x 40.0 = 100.0 net, plus 7.5 tax, makes 107.5. The second
// sales line has its price as text and no DetailType, and must still count as an invoice line.
constexpr const char* kQbInvoice = R"({
  "DocNumber": "1037", "CustomField": [], "LinkedTxn": [],
  "MetaData": {"CreateTime": "2015-03-25T12:51:14-07:00"},
  "CustomerRef": {"value": "3", "name": "Cool Cars"},
  "TotalAmt": 107.5,
  "TxnTaxDetail": {"TotalTax": 7.5, "TaxLine": [
      {"Amount": 7.5, "DetailType": "TaxLineDetail", "TaxLineDetail": {"TaxPercent": 7.5, "NetAmountTaxable": 100}}]},
  "Line": [
    {"Id": "1", "Amount": 100.0, "DetailType": "SalesItemLineDetail", "LinkedTxn": [{"TxnId": "130", "TxnType": "Estimate"}],
     "SalesItemLineDetail": {"UnitPrice": 40.0, "Qty": 2.5, "TaxCodeRef": {"value": "TAX"}}},
    {"Amount": 100.0, "DetailType": "SubTotalLineDetail", "LinkedTxn": []},
    {"Id": "2", "Amount": 7.5, "LinkedTxn": [], "SalesItemLineDetail": {"UnitPrice": "7.5", "Qty": 1, "TaxCodeRef": {"value": "NON"}}}
  ]})";

TEST(QuickBookTransformTest, CompositeSplitsTheTaxExclusiveAmountOnInvoiceAndEveryLine) {
    const quickbook::QuickBookTransformSerivce transform(settings(TaxBreakUpTypes::composite, 7.5, 5.0));
    const auto invoices = transform.toInvoiceData({qbInvoice(kQbInvoice)});
    ASSERT_EQ(invoices.size(), 1u);
    const Invoice& inv = invoices[0];
    EXPECT_EQ(inv.invoiceNumber, "1037");
    EXPECT_EQ(inv.billedTo.name, "Cool Cars");
    EXPECT_EQ(inv.billedTo.email, "");
    EXPECT_EQ(inv.total.amountTaxExcluded, 100.0);
    EXPECT_EQ(inv.total.amountTaxIncluded, 107.5);
    EXPECT_EQ(inv.total.taxAmount, 7.5);
    // On a net amount of 100 the tax amounts equal the rates: 7.5 % gives 7.5 and 5 % gives 5.0.
    // taxAmount above stays at the 7.5 the source reports, not the 12.5 these two add up to.
    ASSERT_THAT(inv.total.taxes, taxesAre({{"VAT", 7.5}, {"CONSUMPTIONTAX", 5.0}}));
    EXPECT_FALSE(inv.total.taxes[0].taxRate);
    // The offset is applied: 12:51:14 at -07:00 is 19:51:14 UTC, which is 1,427,313,074 seconds
    // after the epoch, held in microseconds.
    EXPECT_EQ(inv.createdAt, (store::DateTime{1'427'313'074'000'000, true}));

    ASSERT_EQ(inv.items.size(), 2u) << "the subtotal line is no invoice line";
    const Items& first = inv.items[0];
    EXPECT_EQ(first.id, "1");
    EXPECT_EQ(first.name, "Item 1");
    // The quantity is a whole number, so 2.5 is cut to 2. The final price must not be worked out
    // from the cut value: it is 100.0, not 2 x 40.0 = 80.0.
    EXPECT_EQ(first.quantity, 2);
    EXPECT_EQ(first.price, 40.0);
    EXPECT_EQ(first.finalPrice, 100.0);
    EXPECT_EQ(first.unitPrice, 40.0);
    EXPECT_EQ(first.taxAmount, 0.0);
    EXPECT_EQ(first.taxCode, "TAX");
    EXPECT_EQ(first.revenueCode, "R-1");
    ASSERT_THAT(first.taxes, taxesAre({{"VAT", 7.5}, {"CONSUMPTIONTAX", 5.0}}));
    EXPECT_EQ(inv.items[1].name, "Item 2");
    EXPECT_EQ(inv.items[1].price, 7.5);
    // The second line carries the same tax figures as the invoice, although its own amount is only
    // 7.5.
    ASSERT_THAT(inv.items[1].taxes, taxesAre({{"VAT", 7.5}, {"CONSUMPTIONTAX", 5.0}}));
}

TEST(QuickBookTransformTest, StandardPassesTheSourceTaxLinesAndFillsZeroConsumptionTax) {
    const quickbook::QuickBookTransformSerivce transform(settings(TaxBreakUpTypes::standard, 0, 0, ""));
    const Invoice inv = transform.toInvoiceData({qbInvoice(kQbInvoice)})[0];
    // The source tax line is passed on under its DetailType, with its own amount and, unlike in
    // the composite split, its rate.
    ASSERT_THAT(inv.total.taxes, taxesAre({{"TaxLineDetail", 7.5}}));
    EXPECT_EQ(inv.total.taxes[0].taxRate, 7.5);
    EXPECT_EQ(inv.total.taxAmount, 7.5);
    for (const auto& item : inv.items) {
        ASSERT_THAT(item.taxes, taxesAre({{"CONSUMPTIONTAX", 0.0}}));
        EXPECT_EQ(item.taxes[0].taxRate, 0.0);
    }
    EXPECT_EQ(inv.items[0].revenueCode, "130") << "empty setting: the linked transaction";
    EXPECT_EQ(inv.items[1].revenueCode, "") << "no linked transaction";
}

TEST(QuickBookTransformTest, RecordsThatCannotBeReadOrConverted) {
    struct Case {
        const char* name;
        const char* json;
        // False when fromJson must already refuse the record, true when it reads and only the
        // conversion fails.
        bool readable;
    };
    // Numeric text such as "7.5" is accepted for an amount, but empty text and booleans are not.
    // CustomField and Line must be present even if empty, whereas a missing tax detail or create
    // time is noticed only on conversion.
    const Case cases[] = {
        {"no CustomField", R"({"LinkedTxn":[],"Line":[]})", false},
        {"no Line", R"({"CustomField":[],"LinkedTxn":[]})", false},
        {"empty amount text", R"({"CustomField":[],"LinkedTxn":[],"Line":[],"TotalAmt":""})", false},
        {"boolean amount", R"({"CustomField":[],"LinkedTxn":[],"Line":[],"TotalAmt":true})", false},
        {"no tax detail", R"({"CustomField":[],"LinkedTxn":[],"Line":[],"MetaData":{"CreateTime":"2024-01-01"}})", true},
        {"no create time", R"({"CustomField":[],"LinkedTxn":[],"Line":[],"TxnTaxDetail":{}})", true},
        {"no tax code",
         R"({"CustomField":[],"LinkedTxn":[],"TxnTaxDetail":{},"MetaData":{"CreateTime":"2024-01-01"},
             "Line":[{"SalesItemLineDetail":{"Qty":1}}]})",
         true},
    };
    const quickbook::QuickBookTransformSerivce transform(settings(TaxBreakUpTypes::standard, 0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.readable) {
            EXPECT_THROW(qbInvoice(c.json), JsonFormatError);
            continue;
        }
        // Read outside the assertion, so that an exception from reading fails the test instead of
        // passing for the conversion error.
        const auto record = qbInvoice(c.json);
        EXPECT_THROW(transform.toInvoiceData({record}), std::invalid_argument);
    }
    // The counterpart to the failing cases: with tax detail and create time present, a missing
    // DocNumber is allowed and gives no invoice number.
    const auto noNumber = qbInvoice(
        R"({"CustomField":[],"LinkedTxn":[],"Line":[],"TxnTaxDetail":{},"MetaData":{"CreateTime":"2024-01-01"}})");
    EXPECT_EQ(transform.toInvoiceData({noNumber})[0].invoiceNumber, std::nullopt);
}

// ---- Xero ----

xero::XeroInvoice xeroInvoice(const char* json) {
    const Json value = Json::parse(json);
    return xero::XeroInvoice::fromJson(JsonObjectReader(value));
}

// Amounts are written with a decimal point because the Xero model refuses whole-number JSON
// amounts. The total is 2 x 107.5 = 215, and the date is 86,400,000 ms, one day after the epoch.
constexpr const char* kXeroInvoice = R"({
  "InvoiceNumber": "INV-0001", "Contact": {"Name": "Boom FM"}, "Total": 215.0,
  "Date": "/Date(86400000+0000)/",
  "LineItems": [{"Description": "Consulting", "UnitAmount": 107.5, "TaxType": "OUTPUT", "Quantity": 2.0,
                 "Item": {"ItemID": "item-1"}}]})";

TEST(XeroTransformTest, CompositeSplitsTheTotalAndTheUnitAmounts) {
    ManualClock clock;
    const xero::XeroTransformSerivce transform(settings(TaxBreakUpTypes::composite, 7.5, 5.0), clock);
    const Invoice inv = transform.toInvoiceData({xeroInvoice(kXeroInvoice)})[0];
    EXPECT_EQ(inv.invoiceNumber, "INV-0001");
    EXPECT_EQ(inv.billedTo.name, "Boom FM");
    // Both taxes are percentages of the full total: 7.5 % of 215 is 16.125 and 5 % is 10.75.
    // Together they make 26.875, which leaves 215 - 26.875 = 188.125 before tax.
    ASSERT_THAT(inv.total.taxes, taxesAre({{"VAT", 16.125}, {"CONSUMPTIONTAX", 10.75}}));
    EXPECT_FALSE(inv.total.taxes[0].taxRate);
    EXPECT_EQ(inv.total.amountTaxExcluded, 188.125);
    EXPECT_EQ(inv.total.amountTaxIncluded, 215.0);
    EXPECT_EQ(inv.total.taxAmount, 26.875);
    // Milliseconds in the source become microseconds here, hence the factor of 1000.
    EXPECT_EQ(inv.createdAt, (store::DateTime{86'400'000'000, false}));
    ASSERT_EQ(inv.items.size(), 1u);
    const Items& line = inv.items[0];
    EXPECT_EQ(line.id, "item-1");
    EXPECT_EQ(line.name, "Item 1");
    EXPECT_EQ(line.description, "Consulting");
    EXPECT_EQ(line.taxCode, "OUTPUT");
    // The line is split per unit: 107.5 - 8.0625 - 5.375 = 94.0625. The final price below is the
    // undivided unit amount times the quantity.
    EXPECT_EQ(line.price, 94.0625);
    ASSERT_THAT(line.taxes, taxesAre({{"VAT", 8.0625}, {"CONSUMPTIONTAX", 5.375}}));
    EXPECT_EQ(line.taxAmount, 13.4375);
    EXPECT_EQ(line.finalPrice, 215.0);
    EXPECT_EQ(line.quantity, 2);
    EXPECT_EQ(line.unitPrice, 107.5);
    EXPECT_EQ(line.revenueCode, "R-1");
}

TEST(XeroTransformTest, StandardWithoutRatesKeepsTheTotalAndTheUnitPrice) {
    ManualClock clock;
    const xero::XeroTransformSerivce transform(settings(TaxBreakUpTypes::standard, 0, 0), clock);
    // The quantity comes as text and with a fraction, and the date is plain text without the
    // /Date(…)/ form.
    const Invoice inv = transform.toInvoiceData({xeroInvoice(
        R"({"Total": 27.0, "Date": "2024-05-06", "LineItems": [{"UnitAmount": 10.0, "Quantity": "2.7", "Item": {"ItemID": "x"}}]})")})[0];
    EXPECT_EQ(inv.invoiceNumber, std::nullopt);
    EXPECT_TRUE(inv.total.taxes.empty());
    EXPECT_EQ(inv.total.amountTaxExcluded, 27.0);
    EXPECT_EQ(inv.total.taxAmount, 0.0);
    EXPECT_EQ(inv.createdAt, clock.t) << "a date without /Date(…) is the time of the conversion";
    const Items& line = inv.items[0];
    EXPECT_EQ(line.price, 10.0);
    EXPECT_EQ(line.quantity, 2);
    // Uses the full 2.7, not the cut quantity 2. Writing the product out gives the expected value
    // the same floating-point rounding as multiplying the two.
    EXPECT_EQ(line.finalPrice, 10.0 * 2.7);
    ASSERT_THAT(line.taxes, taxesAre({{"CONSUMPTIONTAX", 0.0}}));
}

TEST(XeroTransformTest, QuantityZeroGivesAFinitePrice) {
    ManualClock clock;
    const xero::XeroTransformSerivce transform(settings(TaxBreakUpTypes::composite, 7.5, 5.0), clock);
    const Invoice inv = transform.toInvoiceData({xeroInvoice(
        R"({"Total": 100.0, "Date": "x", "LineItems": [{"UnitAmount": 10.0, "Quantity": 0, "Item": {"ItemID": "x"}}]})")})[0];
    EXPECT_TRUE(std::isfinite(inv.items[0].price));
    // With these rates a unit price of 10.0 would otherwise be split down to 10 - 0.75 - 0.5 =
    // 8.75. With quantity zero the whole unit amount stays as the price.
    EXPECT_EQ(inv.items[0].price, 10.0);
    EXPECT_EQ(inv.items[0].finalPrice, 0.0);
}

TEST(XeroTransformTest, RecordsThatCannotBeReadOrConverted) {
    struct Case {
        const char* name;
        const char* json;
        bool readable;
    };
    // An amount of 215 is refused where 215.0 is read. The date "x" in the line cases is harmless,
    // since unrecognised text means the time of conversion. A date in the /Date(…)/ form whose
    // number does not fit 64 bits is an error instead.
    const Case cases[] = {
        {"integer total", R"({"Total": 215})", false},
        {"integer unit amount", R"({"LineItems":[{"UnitAmount": 10}]})", false},
        {"text name", R"({"Contact":{"Name": 5}})", false},
        {"no total", R"({"Date":"/Date(0)/"})", true},
        {"no date", R"({"Total": 1.0})", true},
        {"line without item", R"({"Total": 1.0, "Date":"x", "LineItems":[{"UnitAmount":1.0,"Quantity":1}]})", true},
        {"line without quantity",
         R"({"Total": 1.0, "Date":"x", "LineItems":[{"UnitAmount":1.0,"Item":{"ItemID":"i"}}]})", true},
        {"date out of range", R"({"Total": 1.0, "Date":"/Date(99999999999999999999)/"})", true},
    };
    ManualClock clock;
    const xero::XeroTransformSerivce transform(settings(TaxBreakUpTypes::standard, 0, 0), clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.readable) {
            EXPECT_THROW(xeroInvoice(c.json), JsonFormatError);
            continue;
        }
        const auto record = xeroInvoice(c.json);
        EXPECT_THROW(transform.toInvoiceData({record}), std::invalid_argument);
    }
}

TEST(XeroModelTest, WritesTheKeysItReads) {
    const auto invoice = xeroInvoice(kXeroInvoice);
    const Json back = invoice.toJson();
    // The literal sets only five top-level keys, so fields without a value are written too. A
    // change to the number of keys the model writes must be matched here.
    EXPECT_EQ(back.size(), 33u);
    EXPECT_EQ(back.at("Total"), 215.0);
    EXPECT_EQ(back.at("LineItems").at(0).at("Item").at("ItemID"), "item-1");
    // Reading the output back proves that the model accepts its own form of unset fields and loses
    // nothing on a second pass.
    const Json again = xero::XeroInvoice::fromJson(JsonObjectReader(back)).toJson();
    EXPECT_EQ(again, back);
}

}  // namespace
}  // namespace tuvek
