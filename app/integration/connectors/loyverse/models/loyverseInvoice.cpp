/*
 * Ties the JSON keys of a receipt and its nested records to the struct members they fill. The
 * receipt's table leads to the others through its lists: lines, payments and taxes are records
 * with tables of their own. Each table is a function-local static, built on the first call and
 * handed out by reference, so it lives until the program ends.
 */
#include "integration/connectors/loyverse/models/loyverseInvoice.h"

namespace tuvek {

using namespace loyverse;
// Used for the receipt's tax sum and for a tax's amount and rate; the other numbers here keep
// jsonField's default rule.
constexpr auto kNumber = JsonRule::anyNumber;

// The keys must match the reply's spelling, while the members may be renamed freely. "total_tax"
// is a single sum and "total_taxes" the list of taxes behind it, so the two rows must not be
// swapped.
template <>
const JsonFields<LoyverseReceipt>& jsonFieldsOf<LoyverseReceipt>() {
    static const JsonFields<LoyverseReceipt> table{
        jsonField("receipt_number", &LoyverseReceipt::receiptNumber),
        jsonField("receipt_type", &LoyverseReceipt::receiptType),
        jsonField("created_at", &LoyverseReceipt::createdAt),
        jsonField("updated_at", &LoyverseReceipt::updatedAt),
        jsonField("source", &LoyverseReceipt::source),
        jsonField("receipt_date", &LoyverseReceipt::receiptDate),
        jsonField("cancelled_at", &LoyverseReceipt::cancelledAt),
        jsonField("total_money", &LoyverseReceipt::totalMoney),
        jsonField("total_tax", &LoyverseReceipt::totalTax, kNumber),
        jsonField("points_earned", &LoyverseReceipt::pointsEarned),
        jsonField("points_deducted", &LoyverseReceipt::pointsDeducted),
        jsonField("points_balance", &LoyverseReceipt::pointsBalance),
        jsonField("customer_id", &LoyverseReceipt::customerId),
        jsonField("total_discount", &LoyverseReceipt::totalDiscount),
        jsonField("employee_id", &LoyverseReceipt::employeeId),
        jsonField("store_id", &LoyverseReceipt::storeId),
        jsonField("pos_device_id", &LoyverseReceipt::posDeviceId),
        jsonField("total_taxes", &LoyverseReceipt::totalTaxes),
        jsonField("tip", &LoyverseReceipt::tip),
        jsonField("surcharge", &LoyverseReceipt::surcharge),
        jsonField("line_items", &LoyverseReceipt::lineItems),
        jsonField("payments", &LoyverseReceipt::payments),
    };
    return table;
}

// A line has both "id" and "item_id"; the conversion takes the second as the invoice line's id.
template <>
const JsonFields<LineItem>& jsonFieldsOf<LineItem>() {
    static const JsonFields<LineItem> table{
        jsonField("id", &LineItem::id),
        jsonField("item_id", &LineItem::itemId),
        jsonField("variant_id", &LineItem::variantId),
        jsonField("item_name", &LineItem::itemName),
        jsonField("sku", &LineItem::sku),
        jsonField("quantity", &LineItem::quantity),
        jsonField("price", &LineItem::price),
        jsonField("gross_total_money", &LineItem::grossTotalMoney),
        jsonField("total_money", &LineItem::totalMoney),
        jsonField("cost", &LineItem::cost),
        jsonField("cost_total", &LineItem::costTotal),
        jsonField("line_taxes", &LineItem::lineTaxes),
        jsonField("total_discount", &LineItem::totalDiscount),
    };
    return table;
}

// Only the amount is optional in this record. The conversion reads no payment, but the rows still
// take part in reading a receipt.
template <>
const JsonFields<Payment>& jsonFieldsOf<Payment>() {
    static const JsonFields<Payment> table{
        jsonField("payment_type_id", &Payment::paymentTypeId),
        jsonField("name", &Payment::name),
        jsonField("type", &Payment::type),
        jsonField("money_amount", &Payment::moneyAmount),
        jsonField("paid_at", &Payment::paidAt),
    };
    return table;
}

// Serves the taxes of a whole receipt and those of a single line alike, so a change of key or rule
// here affects both.
template <>
const JsonFields<LoyverseTax>& jsonFieldsOf<LoyverseTax>() {
    static const JsonFields<LoyverseTax> table{
        jsonField("money_amount", &LoyverseTax::moneyAmount, kNumber),
        jsonField("id", &LoyverseTax::id),
        jsonField("type", &LoyverseTax::type),
        jsonField("name", &LoyverseTax::name),
        jsonField("rate", &LoyverseTax::rate, kNumber),
    };
    return table;
}

}  // namespace tuvek
