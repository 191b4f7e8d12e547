/*
 * Checks how invoice and address JSON is read, rejected and written back out. Two fixture texts,
 * one for the intake form and one for the back-end form, are parsed anew for each case, altered by
 * one small change and passed to the reader, so a failure points to that change. Accepted forms
 * are compared field by field, and rejected ones must throw. Golden strings then pin the exact
 * output text, including key order and number format. The back-end form takes a second step
 * through toInvoice, which yields the same Invoice type that the intake form yields directly.
 */
#include "models/invoice.h"
#include "models/syncedInvoice/invoiceSynced.h"
#include "models/userAuth.h"
#include "text/isoTime.h"
#include "text/jsonText.h"

#include <gtest/gtest.h>

#include <functional>

namespace tuvek {
namespace {

// Several values are here for their edge cases: a null email, a total tax with no "tax_rate_type",
// whole numbers in decimal fields, and the unknown key "not_ours", which must not cause a
// rejection. The discount 0.00001 and the total 1e15 matter to the golden text test, which expects
// both written without an exponent. Changing a value here means changing the expectations in the
// tests that call intake().
const char* kIntake = R"({
  "invoice_number": "INV-7",
  "billed_to": {"name": "Ada", "email": null, "phone": "080", "address": "Lagos"},
  "items": [{"id": "P-1", "name": "Rice", "description": "", "quantity": 2, "tax_code": "VAT",
             "price": 100, "tax_amount": 7.5, "discount": 0.00001, "final_price": 107.5, "unit_price": 50,
             "taxes": [{"amount": 7.5, "tax_code": "VAT", "tax_rate": 7.5, "tax_rate_type": "percent"}],
             "revenue_code": "RC1"}],
  "total": {"amount_tax_excluded": 100, "amount_tax_included": 1e15, "tax_amount": 7.5, "discount": 0,
            "round_off": 0, "taxes": [{"amount": 7.5, "tax_code": "VAT", "tax_rate": 7.5}]},
  "created_at": "2024-03-01T10:00:00+01:00",
  "not_ours": "ignored"
})";

// Parses again on each call, so a test can edit its copy without affecting the next one.
Json intake() { return Json::parse(kIntake); }

struct IntakeCase {
    const char* name;
    std::function<void(Json&)> change;
    // When false, the change must make Invoice::fromJson throw JsonFormatError, and check is not
    // run.
    bool accepted;
    // Optional: an accepted case without it proves just that reading does not throw.
    std::function<void(const Invoice&)> check = nullptr;
};

TEST(InvoiceJson, IntakeAcceptsAndRejectsByKind) {
    using P = Json::json_pointer;
    // Each change alters the valid form in one respect, so acceptance or rejection can be put down
    // to it. Whole numbers are judged by JSON kind, not by value: 2.0 and 2e0 both parse as
    // floating point and are refused for quantity, while a price of integer 5 is widened to 5.0.
    // 18446744073709551615 is 2^64 - 1, which parses as unsigned but exceeds the int64 maximum.
    // Missing and null are also separate matters: a missing revenue_code is accepted, but a null
    // description is not.
    const IntakeCase cases[] = {
        {"as given", [](Json&) {}, true,
         [](const Invoice& inv) {
             EXPECT_EQ(inv.invoiceNumber, "INV-7");
             EXPECT_EQ(inv.spareText, "");
             EXPECT_FALSE(inv.synced);
             // A null email is kept as "no value" here; toPostJson later writes it as an empty
             // string.
             EXPECT_EQ(inv.billedTo.email, std::nullopt);
             EXPECT_EQ(inv.items.at(0).quantity, 2);
             EXPECT_EQ(inv.items[0].price, 100.0);
             EXPECT_EQ(inv.items[0].taxes.at(0).taxRateType, "percent");
             EXPECT_EQ(inv.total.taxes.at(0).taxRateType, std::nullopt);
             // 10:00 at +01:00 is 09:00 UTC, or 1,709,283,600 seconds after the 1970 epoch, held
             // here in microseconds. The local-time case further down has no offset, and its text
             // comes back without a "Z".
             EXPECT_EQ(inv.createdAt, (store::DateTime{1'709'283'600'000'000, true}));  // 09:00Z
         }},
        {"quantity 2.0", [](Json& j) { j[P("/items/0/quantity")] = 2.0; }, false},
        {"quantity 2e0", [](Json& j) { j[P("/items/0/quantity")] = Json::parse("2e0"); }, false},
        {"quantity beyond int64", [](Json& j) { j[P("/items/0/quantity")] = Json::parse("18446744073709551615"); },
         false},
        {"quantity as text", [](Json& j) { j[P("/items/0/quantity")] = "2"; }, false},
        {"price as text", [](Json& j) { j[P("/items/0/price")] = "5"; }, false},
        {"price integer 5", [](Json& j) { j[P("/items/0/price")] = 5; }, true,
         [](const Invoice& inv) { EXPECT_EQ(inv.items[0].price, 5.0); }},
        {"numeric id", [](Json& j) { j[P("/items/0/id")] = 12; }, false},
        {"description null", [](Json& j) { j[P("/items/0/description")] = nullptr; }, false},
        {"tax without tax_rate", [](Json& j) { j[P("/items/0/taxes/0")].erase("tax_rate"); }, false},
        {"tax_rate null", [](Json& j) { j[P("/total/taxes/0/tax_rate")] = nullptr; }, false},
        {"total without taxes", [](Json& j) { j["total"].erase("taxes"); }, false},
        {"item without taxes", [](Json& j) { j[P("/items/0")].erase("taxes"); }, false},
        {"item without tax_code", [](Json& j) { j[P("/items/0")].erase("tax_code"); }, false},
        {"revenue_code missing", [](Json& j) { j[P("/items/0")].erase("revenue_code"); }, true,
         [](const Invoice& inv) { EXPECT_EQ(inv.items[0].revenueCode, std::nullopt); }},
        {"revenue_code numeric", [](Json& j) { j[P("/items/0/revenue_code")] = 1; }, false},
        {"customer {}", [](Json& j) { j["billed_to"] = Json::object(); }, true,
         [](const Invoice& inv) {
             // The billed_to object itself is required, as the null and missing cases show, but
             // the keys inside it are not.
             EXPECT_EQ(inv.billedTo.name, std::nullopt);
             EXPECT_EQ(inv.billedTo.phone, std::nullopt);
         }},
        {"billed_to null", [](Json& j) { j["billed_to"] = nullptr; }, false},
        {"billed_to missing", [](Json& j) { j.erase("billed_to"); }, false},
        {"invoice_number missing", [](Json& j) { j.erase("invoice_number"); }, true,
         [](const Invoice& inv) { EXPECT_EQ(inv.invoiceNumber, std::nullopt); }},
        {"invoice_number numeric", [](Json& j) { j["invoice_number"] = 7; }, false},
        {"items an object", [](Json& j) { j["items"] = Json::object(); }, false},
        {"items holding a number", [](Json& j) { j["items"] = Json::array({1}); }, false},
        {"empty items", [](Json& j) { j["items"] = Json::array(); }, true,
         [](const Invoice& inv) { EXPECT_TRUE(inv.items.empty()); }},
        {"created_at local", [](Json& j) { j["created_at"] = "2024-03-01 10:00:00.5"; }, true,
         [](const Invoice& inv) { EXPECT_EQ(isoText(inv.createdAt), "2024-03-01T10:00:00.500"); }},
        {"created_at not a date", [](Json& j) { j["created_at"] = "yesterday"; }, false},
        {"created_at 30 February", [](Json& j) { j["created_at"] = "2024-02-30T10:00:00"; }, false},
        {"created_at hour 25", [](Json& j) { j["created_at"] = "2024-03-01T25:00:00"; }, false},
        {"created_at as a number", [](Json& j) { j["created_at"] = 1709283600; }, false},
        {"not an object", [](Json& j) { j = Json::array({intake()}); }, false},
    };
    for (const auto& c : cases) {
        // Adds the case name to failure messages, since all the cases share the same assertion
        // lines.
        SCOPED_TRACE(c.name);
        Json j = intake();
        c.change(j);
        if (!c.accepted) {
            // The exact type matters: an exception thrown by the JSON library itself would fail
            // the case.
            EXPECT_THROW(Invoice::fromJson(j), JsonFormatError);
            continue;
        }
        const Invoice inv = Invoice::fromJson(j);
        if (c.check) c.check(inv);
    }
}

TEST(InvoiceJson, ErrorsNameTheKey) {
    Json j = intake();
    // A floating-point 2.0 is the wrong kind for quantity, so this reaches the wrong-type message,
    // whose path must include the array index.
    j[Json::json_pointer("/items/0/quantity")] = 2.0;
    try {
        Invoice::fromJson(j);
        // Without this, a form that was wrongly accepted would skip the catch block and the test
        // would pass.
        FAIL() << "accepted";
    } catch (const JsonFormatError& e) {
        EXPECT_STREQ(e.what(), "Wrong type for \"items[0].quantity\": expected a whole number.");
    }
    // Starts from a fresh form; otherwise the bad quantity from above would still be there and
    // could be reported instead of the missing total.
    j = intake();
    j.erase("total");
    try {
        Invoice::fromJson(j);
        FAIL() << "accepted";
    } catch (const JsonFormatError& e) {
        EXPECT_STREQ(e.what(), "Missing value for \"total\".");
    }
}

TEST(InvoiceJson, PostFormGoldenText) {
    const Invoice inv = Invoice::fromJson(intake());
    // The text is compared whole, so key order and number format count as well as values. The
    // 10:00+01:00 input comes out as 09:00 with "Z", the null email as "", and whole decimals keep
    // a ".0", so 100 becomes 100.0. The item's own "tax_code" is not written, though the codes
    // inside "taxes" are.
    EXPECT_EQ(jsonText(inv.toPostJson({.billedById = "u1", .objectID = "obj-9"})),
              R"({"invoice_number":"INV-7","created_at":"2024-03-01T09:00:00.000Z",)"
              R"("billed_to":{"email":"","phone":"080","name":"Ada","address":"Lagos"},)"
              R"("billed_by":{"_id":"u1","corp_id":"","name":"","address":""},)"
              R"("items":[{"id":"P-1","name":"Rice","description":"","quantity":2,"price":100.0,"unit_price":50.0,)"
              R"("tax_amount":7.5,"taxes":[{"tax_code":"VAT","amount":7.5,"tax_rate_type":"percent","tax_rate":7.5}],)"
              R"("discount":0.00001,"final_price":107.5,"revenue_code":"RC1"}],)"
              R"("total":{"amount_tax_excluded":100.0,"amount_tax_included":1000000000000000.0,"tax_amount":7.5,)"
              R"("taxes":[{"tax_code":"VAT","amount":7.5,"tax_rate_type":null,"tax_rate":7.5}],)"
              R"("discount":0.0,"round_off":0.0},"source_id":"obj-9"})");

    // No signed-in user and no object id; a null number and null rate stay null.
    Invoice bare;
    // Gives just an amount and a code, so rate and rate type stay unset and must appear as null.
    bare.total.taxes = {Taxes(1.0, "VAT")};
    EXPECT_EQ(jsonText(bare.toPostJson()),
              R"({"invoice_number":null,"created_at":"1970-01-01T01:00:00.000",)"
              R"("billed_to":{"email":"","phone":"","name":"","address":""},)"
              R"("billed_by":{"_id":null,"corp_id":"","name":"","address":""},"items":[],)"
              R"("total":{"amount_tax_excluded":0.0,"amount_tax_included":0.0,"tax_amount":0.0,)"
              R"("taxes":[{"tax_code":"VAT","amount":1.0,"tax_rate_type":null,"tax_rate":null}],)"
              R"("discount":0.0,"round_off":0.0},"source_id":null})");
}

TEST(InvoiceJson, PostFormIsNotAcceptedBackAsIntake) {
    const Invoice inv = Invoice::fromJson(intake());
    EXPECT_THROW(Invoice::fromJson(inv.toPostJson()), JsonFormatError);  // its items carry no "tax_code"
}

// ---------------------------------------------------------------- back-end invoices

const char* kSynced = R"({
  "billed_by": {"_id": "b", "corp_id": null, "name": "n", "address": "a"},
  "billed_to": {"name": "Ada", "email": null, "phone": "1", "address": "x", "_id": "c"},
  "total": {"amount_tax_excluded": 100, "taxes": [{"tax_code": "VAT", "amount": 7.5, "_id": "t"}]},
  "isVerified": true, "_id": "e", "invoice_number": "X-9", "qr_code": null,
  "created_at": "2024-03-01T10:00:00Z",
  "items": [{"discount": 0, "taxes": [], "_id": "i1", "name": "Tea", "description": null, "quantity": 2,
             "price": 10, "unit_price": 5, "tax_amount": "1.5", "final_price": 11.5, "RevenueCode": null}],
  "tenant": "t", "createdAt": "2024-03-02T08:30:00.000Z", "updatedAt": "2024-03-02T08:30:00.000Z",
  "invoiceNo": "", "invoice_counter": 42
})";

// Runs both steps, InvoiceSynced::fromJson and then toInvoice. This form is read more loosely than
// intake: a tax without a rate, a null description and a numeric text for tax_amount all pass,
// while a line still needs its id and an integer quantity.
TEST(InvoiceJson, BackEndInvoiceConvertsForTheDetailPane) {
    using P = Json::json_pointer;
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        // True means that both reading and conversion succeed.
        bool converts;
        std::function<void(const Invoice&)> check = nullptr;
    };
    const Case cases[] = {
        {"empty invoiceNo takes the counter", [](Json&) {}, true,
         [](const Invoice& inv) {
             // The number comes from "invoiceNo", or from the counter when that is empty, so ""
             // with 42 gives "42". The fixture's "invoice_number" of "X-9" is not used.
             EXPECT_EQ(inv.invoiceNumber, "42");
             EXPECT_TRUE(inv.synced);
             EXPECT_EQ(inv.spareText, "");
             // Taken from "createdAt" (2 March, 08:30), not from "created_at" (1 March, 10:00),
             // which the fixture sets differently so that a mix-up shows.
             EXPECT_EQ(isoText(inv.createdAt), "2024-03-02T08:30:00.000Z");
             EXPECT_EQ(inv.billedTo.email, std::nullopt);
             const Items& line = inv.items.at(0);
             EXPECT_EQ(line.description, "");
             EXPECT_EQ(line.taxCode, "");
             // The fixture sends this amount as the text "1.5". The whole text must be numeric:
             // "1.5 NGN" is refused in a later case, while null becomes 0.0.
             EXPECT_EQ(line.taxAmount, 1.5);
             EXPECT_EQ(line.revenueCode, std::nullopt);
             EXPECT_EQ(inv.total.amountTaxIncluded, 0.0);
             // Stops this check if the list is empty, so that indexing it on the next line stays
             // in range. It returns from the lambda alone, and the remaining cases still run.
             ASSERT_EQ(inv.total.taxes.size(), 1u);
             EXPECT_EQ(inv.total.taxes[0].taxRate, std::nullopt);
         }},
        {"invoiceNo given", [](Json& j) { j["invoiceNo"] = "INV"; }, true,
         [](const Invoice& inv) { EXPECT_EQ(inv.invoiceNumber, "INV"); }},
        {"no number at all",
         [](Json& j) {
             // Both sources are cleared, because with just one of them null the other could still
             // supply a number.
             j["invoiceNo"] = nullptr;
             j["invoice_counter"] = nullptr;
         },
         true, [](const Invoice& inv) { EXPECT_EQ(inv.invoiceNumber, std::nullopt); }},
        {"tax amount null", [](Json& j) { j[P("/items/0/tax_amount")] = nullptr; }, true,
         [](const Invoice& inv) { EXPECT_EQ(inv.items[0].taxAmount, 0.0); }},
        {"tax amount not a number", [](Json& j) { j[P("/items/0/tax_amount")] = "1.5 NGN"; }, false},
        {"line without id", [](Json& j) { j[P("/items/0/_id")] = nullptr; }, false},
        {"line without quantity", [](Json& j) { j[P("/items/0")].erase("quantity"); }, false},
        {"quantity 2.0", [](Json& j) { j[P("/items/0/quantity")] = 2.0; }, false},
        {"tax without code", [](Json& j) { j[P("/total/taxes/0/tax_code")] = nullptr; }, false},
        {"without createdAt", [](Json& j) { j.erase("createdAt"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json j = Json::parse(kSynced);
        c.change(j);
        if (!c.converts) {
            // Accepts an exception of whatever type from either step, so it does not show whether
            // reading or converting refused the form.
            EXPECT_ANY_THROW(toInvoice(InvoiceSynced::fromJson(j)));
            continue;
        }
        const Invoice inv = toInvoice(InvoiceSynced::fromJson(j));
        if (c.check) c.check(inv);
    }
}

// ---------------------------------------------------------------- office address of the signed-in user

TEST(AddressJson, RequiredKeysContactsAsReceivedAndKeyOrder) {
    // Keys are deliberately out of output order, contacts mix a string with an object, and "extra"
    // is unknown.
    const Json office = Json::parse(R"({"zip": null, "country": "NG", "contacts": ["080", {"type": "mail", "n": 2}],
        "_id": "a1", "location": {"type": "Point", "coordinates": [3, 6.5]}, "city": "Lagos", "extra": 1})");
    const Address a = Address::fromJson(JsonObjectReader(office));
    EXPECT_EQ(a.location.coordinates, (std::vector<double>{3.0, 6.5}));
    EXPECT_EQ(a.city, "Lagos");
    // A null "zip" and an absent "area" both read as an empty string.
    EXPECT_EQ(a.zip, "");
    EXPECT_EQ(a.area, "");
    EXPECT_EQ(a.contacts.size(), 2u);
    // Output follows a fixed key order rather than the input's, drops "extra", and writes absent
    // text as "". Contacts pass through unchanged, so the 2 inside stays an integer, while the
    // coordinate 3 becomes 3.0.
    EXPECT_EQ(jsonText(a.toJson()),
              R"({"location":{"type":"Point","coordinates":[3.0,6.5]},"_id":"a1",)"
              R"("contacts":["080",{"type":"mail","n":2}],"country":"NG","area":"","state":"","city":"Lagos",)"
              R"("street1":"","street2":"","zip":"","houseNumber":""})");

    // These four keys must be present; each is removed from a fresh copy, so that the other three
    // cannot be the cause of the throw.
    for (const char* key : {"location", "_id", "contacts", "country"}) {
        Json j = office;
        j.erase(key);
        EXPECT_THROW(Address::fromJson(JsonObjectReader(j)), JsonFormatError) << key;
    }
    Json badCoordinate = office;
    // The element kind is checked too: a numeric text is not converted to a coordinate.
    badCoordinate["location"]["coordinates"] = Json::array({"3"});
    EXPECT_THROW(Address::fromJson(JsonObjectReader(badCoordinate)), JsonFormatError);
}

}  // namespace
}  // namespace tuvek
