/*
 * Builds canned replies for fake accounting and point-of-sale sources, along with stored sign-in
 * credentials, filled-in form settings and a check on a converted invoice. Most builders parse a
 * literal template, overwrite the few members a test varies and return the result by value, so a
 * test can change its own copy freely. Single orders, receipts or invoices then go into a page or
 * reply builder that adds the source's envelope, and text() turns the finished JSON into bytes.
 * The functions share no state; the ones that store credentials write to the store they are given.
 */
#include "sourceFixtures.h"
#include "models/accountingCredentials.h"
#include "support/connectors/manualTime.h"
#include "support/connectors/taxesAre.h"

#include <gtest/gtest.h>

namespace tuvek::testing {

namespace {

// Takes the vector by value so that its elements can be moved out one by one; a caller that passes
// its vector with std::move avoids copying the JSON trees.
Json array(std::vector<Json> items) {
    // Starting from an explicit array keeps an empty list as [] in the served text; a
    // default-constructed value would be null instead.
    Json out = Json::array();
    for (auto& item : items) out.push_back(std::move(item));
    return out;
}

}  // namespace

// The amounts agree with each other: 2 units at 112.5 give the line total of 225.0, which is also
// the order's subtotal and total. A test that changes one of them has to change the others to keep
// the order consistent.
Json foodicsOrder(std::optional<std::int64_t> checkNumber) {
    Json order = Json::parse(R"({
        "products": [{
            "product": {"id": "P1", "name": "Rice", "description": "Basmati", "price": 112.5,
                        "created_at": "2024-05-19 09:00:00", "updated_at": "2024-05-19 09:00:00"},
            "id": "L1", "quantity": 2, "unit_price": 112.5, "discount_amount": 0, "total_price": 225.0,
            "meta": {"foodics": {"uuid": "u1"}}, "added_at": "2024-05-19 09:30:00"
        }],
        "id": "O1", "reference": 5001, "status": 4, "business_date": "2024-05-19",
        "subtotal_price": 225.0, "total_price": 225.0, "meta": null,
        "created_at": "2024-05-19 09:30:00"
    })");
    // Without a number the key is absent, not null, so a reader meets a missing member.
    if (checkNumber) order["check_number"] = *checkNumber;
    return order;
}

// The page numbers come from the arguments alone and are not checked against the orders, so a test
// can serve page 1 of 3 with a single order or with none.
Json foodicsPage(std::vector<Json> orders, std::int64_t currentPage, std::int64_t lastPage) {
    Json page = Json::object();
    page["data"] = array(std::move(orders));
    // The links stay null even when lastPage is above currentPage, so only "meta" tells that more
    // pages follow.
    page["links"] = Json::parse(R"({"first": null, "last": null, "prev": null, "next": null})");
    page["meta"] = {{"current_page", currentPage}, {"last_page", lastPage}, {"per_page", 50}};
    return page;
}

Json mealOrder(std::optional<std::string> invoiceNumber) {
    Json order = Json::parse(R"({
        "order_id": "GO1",
        "meals": [{"meal_id": "M1", "name": "Burger", "amount": 107.5, "brand_name": "B", "location": "L",
                   "brand_id": "B1", "quantity": 2, "created_at": "2024-05-20 09:00:00"}]
    })");
    if (invoiceNumber) order["invoice_number"] = *invoiceNumber;
    return order;
}

// `total` is independent of how many orders are passed: a total of 25 with size 10 announces three
// pages even if this one carries a single order.
Json getFoodPage(std::vector<Json> orders, std::int64_t total, std::int64_t size) {
    Json page = Json::object();
    page["status"] = "success";
    page["message"] = "ok";
    page["data"] = array(std::move(orders));
    page["pagination"] = {{"total", total}, {"size", size}};
    return page;
}

Json loyverseReceipt(const std::string& number) {
    Json receipt = Json::parse(R"({
        "receipt_number": "", "note": null, "receipt_type": "SALE", "refund_for": null, "order": null,
        "created_at": "2024-05-20T09:30:00.000Z", "updated_at": "2024-05-20T09:30:00.000Z",
        "source": "point of sale", "receipt_date": "2024-05-20T09:30:00.000Z", "cancelled_at": null,
        "total_money": 230.0, "total_tax": 20, "points_earned": 0.0, "points_deducted": 0.0,
        "points_balance": 0.0, "customer_id": null, "total_discount": 0.0, "employee_id": "E1",
        "store_id": "S1", "pos_device_id": "D1", "dining_option": null, "total_discounts": [],
        "total_taxes": [{"money_amount": 20.0, "id": "T1", "type": "INCLUDED", "name": "VAT", "rate": 10.0}],
        "tip": 0.0, "surcharge": 0.0,
        "line_items": [{
            "id": "L1", "item_id": "I1", "variant_id": "V1", "item_name": "Rice", "variant_name": null,
            "sku": "SKU1", "quantity": 2, "price": 115.0, "gross_total_money": 230.0, "total_money": 230.0,
            "cost": 0.0, "cost_total": 0.0, "line_note": null,
            "line_taxes": [{"money_amount": 20.0, "id": "T1", "type": "INCLUDED", "name": "VAT", "rate": 10.0}],
            "total_discount": 0.0, "line_discounts": [], "line_modifiers": []
        }],
        "payments": [{"payment_type_id": "PT1", "name": "Cash", "type": "CASH", "money_amount": 230.0,
                      "paid_at": "2024-05-20T09:30:00.000Z", "payment_details": null}]
    })");
    // The template's empty number is always replaced, so receipts put in one reply differ only by
    // this argument unless the test edits them further.
    receipt["receipt_number"] = number;
    return receipt;
}

Json loyverseReply(std::vector<Json> receipts) {
    Json reply = Json::object();
    reply["receipts"] = array(std::move(receipts));
    return reply;
}

// The line adds up from its net price: 2 x 105.0 is 210.0, plus 20.0 tax gives the 230.0 that
// "TotalAmount" and the tender carry. The nested ids are fixed: "TransactionId" stays 5 whatever
// `id` is, and the line tax's "TransactionItemId" of 77 differs from the line's own "Id" of 9.
Json eposTransaction(std::optional<std::int64_t> id) {
    Json t = Json::parse(R"({
        "Id": 0, "CustomerId": 12, "StaffId": 3, "TableId": 4, "DeviceId": 5, "Device": "Till 1",
        "DateTime": "2024-05-20T09:30:00", "StatusId": 1, "Barcode": "B1", "ServiceType": 0,
        "TotalAmount": 230.0, "ServiceCharge": 0.0, "Gratuity": 0, "DiscountValue": 0.0,
        "NonDiscountable": 0.0, "NonTax": 0.0, "DiscountReasonId": null, "ReferenceCode": "R-1",
        "Table": {"TableId": 4, "Covers": 2, "Seats": 4},
        "TransactionItems": [{
            "Id": 9, "TransactionId": 5, "ProductId": 301, "UnitPrice": 115.0, "UnitPriceExcTax": 105.0,
            "CostPrice": 50.0, "TaxGroupId": 1, "TaxAmount": 20.0, "Quantity": 2, "DiscountAmount": null,
            "DiscountReasonId": null, "RefundReasonId": null, "Notes": "", "PrintOnOrder": false,
            "MultipleChoiceProductId": null, "ParentId": null, "IsTaxExempt": false,
            "MeasurementDetails": {"TransactionItemId": 9, "MeasurementSchemeItemId": 1, "UnitPrice": 115,
                                   "UnitPriceExcTax": 105, "UnitPriceFactor": 1, "MeasurementUnit": "ml",
                                   "UnitVolume": 330, "CostPriceMeasurementSchemeItemId": 1, "CostPrice": 50,
                                   "CostPriceFactor": 1, "CostPriceMeasurementUnit": "ml",
                                   "CostPriceUnitVolume": 330, "Quantity": 2},
            "ContainerFees": {"ContainerFeeId": 1, "Name": "Bottle", "Rate": 0, "Amount": 0, "AmountIncTax": 0},
            "Taxes": [{"TaxRateId": 1, "Name": "VAT", "Rate": 10.0, "Amount": 20.0, "TransactionItemId": 77}],
            "MultipleChoiceItems": [{}]
        }],
        "MiscProductItems": [{"Id": 1, "TransactionId": 5, "Name": "Misc", "UnitPrice": 5, "UnitPriceExcTax": 4,
                              "PrintOnOrder": false, "RefundReasonId": null, "TaxAmount": 1, "TaxGroupId": 1,
                              "Taxes": [], "Quantity": 1}],
        "OtherItems": [{"ItemTypeId": 1, "ItemType": "Fee", "Amount": 0.0}],
        "Tenders": [{"TenderTypeId": 1, "Amount": 230.0, "ChangeGiven": 0.0, "IsCashback": false}],
        "OtherTenders": [],
        "TransactionDetails": [{"Name": "Note", "Value": "x", "ShowOnTill": true, "PrintOnOrder": false,
                                "PrintOnReceipt": true}],
        "Taxes": [{"TaxRateId": 1, "Name": "VAT", "Rate": 10.0, "Amount": 20.0, "TransactionId": 5}],
        "AdjustStock": true
    })");
    if (id)
        t["Id"] = *id;
    else
        t.erase("Id");
    return t;
}

// `amount` is an integer, so it is served as 900 and not 900.0. Only the two amount members follow
// it; "payments" and "balance" stay 0.
Json oracleInvoice(std::optional<std::int64_t> folioNo, std::int64_t amount) {
    Json i = Json::parse(R"({
        "hotelId": "H1", "guestProfileId": {"id": "G1", "type": "Profile"}, "guestName": "Guest",
        "originalAmount": {"amount": 0, "currencyCode": "NGN"}, "amount": {"amount": 0, "currencyCode": "NGN"},
        "payments": {"amount": 0, "currencyCode": "NGN"}, "balance": {"amount": 0, "currencyCode": "NGN"},
        "adjusted": false, "compressed": false, "transferredOut": false, "transferredIn": false,
        "transactionNo": 11, "transactionDate": "2024-05-19", "transactionCode": "9000", "invoiceNo": 21,
        "internalFolioWindowID": "W1", "folioDate": "2024-05-19", "invoiceType": "Invoice", "canBeModified": true,
        "accountName": "Acme Ltd", "accountNo": "A-7", "accountId": {"id": "AC1", "type": "Account"}
    })");
    // Both members are set to the same value, so a test that needs them to differ must change one
    // afterwards.
    i["originalAmount"]["amount"] = amount;
    i["amount"]["amount"] = amount;
    if (folioNo) i["folioNo"] = *folioNo;
    return i;
}

Json oracleReply(std::vector<Json> invoices) {
    Json reply = Json::object();
    // Indexing the empty object with "transactions" creates that inner object on the way, so the
    // invoices end up nested one level down.
    reply["transactions"]["invoices"] = array(std::move(invoices));
    return reply;
}

Json oracleToken(const std::string& accessToken) {
    Json token = Json::parse(R"({"expires_in": 3600, "token_type": "Bearer", "oracle_tk_context": "ctx-secret-9",
                                 "refresh_token": "refresh-456", "oracle_grant_type": "password"})");
    token["access_token"] = accessToken;
    token["id_token"] = "id-789";
    return token;
}

// A fixed moment, not an offset from the clock: it lies after the 2024-05-20 times in the
// fixtures, but a test that moves its clock past it needs a later expiration.
store::DateTime notExpired() { return {localTime("2024-05-21T00:00:00").micros, false}; }

void storeXeroCredentials(const FakeHttpServer& tokenService, store::Store& store, store::DateTime expiration) {
    auto record = std::make_shared<XeroCredentials>();
    record->credData.accessToken = "XA0";
    record->credData.refreshToken = "XR0";
    record->credData.tenantId = "tenant-1";
    // The address is copied as text into the record here, so the refresh goes to the fake server
    // as it was addressed at the time of this call.
    record->credData.tokenEndpoint = tokenService.baseUrl().toStdString() + "/connect/token";
    record->credData.expiration = expiration;
    // The box and the key share one name here, whereas the QuickBooks record uses two different
    // ones; the reading code must use the same pair to find the record.
    store.openBox("XeroCredentials").put("XeroCredentials", store::Value(std::move(record)));
}

void storeQuickBookCredentials(const FakeHttpServer& tokenService, store::Store& store, store::DateTime expiration) {
    auto record = std::make_shared<QuickBookCredentials>();
    record->credentials.accessToken = "A0";
    record->credentials.refreshToken = "R0";
    record->credentials.tokenEndpoint = tokenService.baseUrl().toStdString() + "/oauth2/v1/tokens/bearer";
    record->credentials.expiration = expiration;
    store.openBox("QuickBookCred").put("QuickBook", store::Value(std::move(record)));
}

// The "Date" text holds milliseconds since the Unix epoch: 1716192000000 is 2024-05-20 08:00:00
// UTC. The number's key is always present, as null when none is given, unlike the Foodics and
// GetFoodCourt orders, which drop it.
Json xeroInvoice(const std::optional<std::string>& number) {
    Json invoice = Json::parse(R"({"InvoiceNumber":null,"Total":112.5,"Date":"/Date(1716192000000+0000)/",
                                   "LineItems":[{"UnitAmount":112.5,"Quantity":1.0,"Item":{"ItemID":"i"}}]})");
    if (number) invoice["InvoiceNumber"] = *number;
    return invoice;
}

// Assembled as text and returned as bytes, so it is ready to serve without text(). `number` is
// inserted unescaped and must hold no quote or backslash, or the reply stops being valid JSON. The
// offset in "created_time" makes it 08:30 UTC.
QByteArray zohoDetail(const std::optional<std::string>& number) {
    // The trailing comma belongs to the optional member, so the object stays well formed both with
    // and without it.
    const std::string member = number ? R"("invoice_number":")" + *number + R"(",)" : std::string();
    return QByteArray::fromStdString(R"({"invoice":{)" + member + R"("total":112.5,"discount":0.0,"taxes":[],
                                     "created_time":"2024-05-20T09:30:00+0100",
                                     "line_items":[{"quantity":1.0,"rate":112.5}]}})");
}

ScriptedReply tooManyRequests(const QByteArray& retryAfter, int delayMs) {
    ScriptedReply reply = ScriptedReply::json(429, R"({"message":"Too many requests"})", delayMs);
    reply.reason = "Too Many Requests";
    // An empty value leaves the header out instead of sending it blank. LimitedService passes
    // whole seconds here.
    if (!retryAfter.isEmpty()) reply.headers = {{"Retry-After", retryAfter}};
    return reply;
}

QByteArray text(const Json& json) { return QByteArray::fromStdString(json.dump()); }

// With a net price of 100, each percentage equals its amount per unit, so the rates double as
// expected amounts. For vat 7.5 and consumption 5 the unit price is 112.5, the tax per unit 12.5,
// the line's final price 225, and the invoice totals are 200 net, 15 and 10 tax by kind, 25 tax in
// all and 225 gross.
void expectTaxIncludedLineOfTwo(const Invoice& inv, double vat, double consumption) {
    const double unit = 100.0 + vat + consumption;
    // A failed ASSERT leaves this helper only, not the calling test. It is needed here because the
    // next line indexes the first item.
    ASSERT_EQ(inv.items.size(), 1u);
    const Items& line = inv.items[0];
    EXPECT_EQ(line.quantity, 2);
    EXPECT_DOUBLE_EQ(line.price, 100.0);
    // The tolerance of four units in the last place matches EXPECT_DOUBLE_EQ, since taking taxes
    // back out of an inclusive price can leave rounding in the last bits.
    ASSERT_THAT(line.taxes,
                taxesAre({{"VAT", vat, vat}, {"CONSUMPTIONTAX", consumption, consumption}}, Amounts::withinFourUlps));
    // Tax and price on the line are per unit, while finalPrice covers both units.
    EXPECT_DOUBLE_EQ(line.taxAmount, vat + consumption);
    EXPECT_DOUBLE_EQ(line.finalPrice, 2 * unit);
    EXPECT_DOUBLE_EQ(line.unitPrice, unit);
    EXPECT_DOUBLE_EQ(line.discount, 0.0);
    EXPECT_EQ(line.revenueCode, "R100");
    EXPECT_DOUBLE_EQ(inv.total.amountTaxExcluded, 200.0);
    ASSERT_EQ(inv.total.taxes.size(), 2u);
    // The totals are checked by position: VAT must come first and the consumption tax second.
    EXPECT_DOUBLE_EQ(inv.total.taxes[0].amount, 2 * vat);
    EXPECT_DOUBLE_EQ(inv.total.taxes[1].amount, 2 * consumption);
    EXPECT_DOUBLE_EQ(inv.total.taxAmount, 2 * (vat + consumption));
    EXPECT_DOUBLE_EQ(inv.total.amountTaxIncluded, 2 * unit);
}

void withTokenAndRevenueCode(ThirdPartyConfig& f) {
    f.integrationApiToken = "api-token";
    // The same code that expectTaxIncludedLineOfTwo looks for on the line; the database and Oracle
    // settings use another one, so their invoices would not pass that check.
    f.defaultIntegrationRevenueCode = "R100";
}

// The connection travels in the general form fields, so integrationClientId holds a number as text
// here, while withOracleAccount puts a client name in it.
void withDatabase(ThirdPartyConfig& f) {
    f.integrationKey = "user";
    f.integrationSecret = "password";
    f.integrationApiVersion = "db";
    f.integrationClientId = "5432";
    f.defaultIntegrationRevenueCode = "R1";
}

void withOracleAccount(ThirdPartyConfig& f) {
    f.integrationClientId = "client";
    f.integrationSecret = "secret";
    f.integrationInterfaceId = "iface";
    f.integrationInterfaceKey = "iface-key";
    // Matches the "hotelId" of the invoices built by oracleInvoice.
    f.integrationHotelId = "H1";
    f.integrationAppKey = "app-key";
    f.defaultIntegrationRevenueCode = "R1";
    // integrationBaseUrl must already hold a value, because it is dereferenced here. The token
    // address is composed once, so changing the base address afterwards does not move it.
    f.integrationTokenUrl = *f.integrationBaseUrl + "/oauth/v1/tokens";
    f.integrationTokenAppKey = "token-app-key";
    f.integrationUserName = "account";
    f.integrationPassword = "password";
}

}  // namespace tuvek::testing
