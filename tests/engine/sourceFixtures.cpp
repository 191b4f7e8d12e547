#include "sourceFixtures.h"

#include <gtest/gtest.h>

namespace tuvek::testing {

namespace {

Json array(std::vector<Json> items) {
    Json out = Json::array();
    for (auto& item : items) out.push_back(std::move(item));
    return out;
}

}  // namespace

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
    if (checkNumber) order["check_number"] = *checkNumber;
    return order;
}

Json foodicsPage(std::vector<Json> orders, std::int64_t currentPage, std::int64_t lastPage) {
    Json page = Json::object();
    page["data"] = array(std::move(orders));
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
    receipt["receipt_number"] = number;
    return receipt;
}

Json loyverseReply(std::vector<Json> receipts) {
    Json reply = Json::object();
    reply["receipts"] = array(std::move(receipts));
    return reply;
}

QByteArray text(const Json& json) { return QByteArray::fromStdString(json.dump()); }

void expectTaxIncludedLineOfTwo(const Invoice& inv, double vat, double consumption) {
    const double unit = 100.0 + vat + consumption;
    ASSERT_EQ(inv.items.size(), 1u);
    const Items& line = inv.items[0];
    EXPECT_EQ(line.quantity, 2);
    EXPECT_DOUBLE_EQ(line.price, 100.0);
    ASSERT_EQ(line.taxes.size(), 2u);
    EXPECT_EQ(line.taxes[0].taxCode, "VAT");
    EXPECT_DOUBLE_EQ(line.taxes[0].amount, vat);
    EXPECT_EQ(line.taxes[0].taxRate, vat);
    EXPECT_EQ(line.taxes[1].taxCode, "CONSUMPTIONTAX");
    EXPECT_DOUBLE_EQ(line.taxes[1].amount, consumption);
    EXPECT_EQ(line.taxes[1].taxRate, consumption);
    EXPECT_DOUBLE_EQ(line.taxAmount, vat + consumption);
    EXPECT_DOUBLE_EQ(line.finalPrice, 2 * unit);
    EXPECT_DOUBLE_EQ(line.unitPrice, unit);
    EXPECT_DOUBLE_EQ(line.discount, 0.0);
    EXPECT_EQ(line.revenueCode, "R100");
    EXPECT_DOUBLE_EQ(inv.total.amountTaxExcluded, 200.0);
    ASSERT_EQ(inv.total.taxes.size(), 2u);
    EXPECT_DOUBLE_EQ(inv.total.taxes[0].amount, 2 * vat);
    EXPECT_DOUBLE_EQ(inv.total.taxes[1].amount, 2 * consumption);
    EXPECT_DOUBLE_EQ(inv.total.taxAmount, 2 * (vat + consumption));
    EXPECT_DOUBLE_EQ(inv.total.amountTaxIncluded, 2 * unit);
}

}  // namespace tuvek::testing
