// The texts of an invoice's item table, read without a window.

#include "page_states/invoiceDetail.h"

#include "models/invoice.h"

#include <gtest/gtest.h>

namespace tuvek {
namespace {

// Goes through UTF-8 because the naira sign takes several bytes, which a Latin-1 conversion would
// split into separate characters.
QStringList texts(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* t : list) out << QString::fromUtf8(t);
    return out;
}

// The quantity is fixed at 2 and the final price equals the price, with no multiplying and no
// discount taken off. The figures deliberately don't add up, so a table that recalculated them
// would not match.
Items line(const char* name, double price, double discount, std::vector<Taxes> taxes) {
    Items i;
    i.name = name;
    i.quantity = 2;
    i.price = price;
    i.discount = discount;
    i.finalPrice = price;
    i.taxes = std::move(taxes);
    return i;
}

// Money in the sums comes from the invoice's totals: with no lines at all the subtotal is still
// ₦90.00, and VAT is 10 although the lines carry only 3. The subtotal's Qty counts lines, giving 2
// for two lines of quantity 2 each, not 4. A tax that a line lacks shows as "-", but as ₦0.00 in
// the subtotal.
TEST(InvoiceItemTable, HandsOverLinesSumsDiscountAndTotal) {
    struct Case {
        const char* name;
        std::vector<Items> items;
        double discount;
        std::vector<QStringList> lines;
        QStringList subtotal;
        const char* discountAmount;
    } cases[] = {
        {"no lines", {}, 0, {}, texts({"Sub Total", "", "0", "₦90.00", "₦0.00", "₦10.00", "₦0.0", "₦100.00"}), "₦0.00"},
        {"two lines",
         {line("Tea", 40, 0, {Taxes(3, "VAT")}), line("Rice", 50, 2.5, {Taxes(1.25, "CONSUMPTIONTAX")})},
         4,
         {texts({"1", "Tea", "2", "₦40.00", "-", "₦3.00", "₦0.0", "₦40.00"}),
          texts({"2", "Rice", "2", "₦50.00", "₦1.25", "-", "₦2.50", "₦50.00"})},
         texts({"Sub Total", "", "2", "₦90.00", "₦0.00", "₦10.00", "₦4.00", "₦100.00"}),
         "₦4.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Invoice invoice;
        invoice.items = c.items;
        invoice.total.amountTaxExcluded = 90;
        invoice.total.amountTaxIncluded = 100;
        invoice.total.discount = c.discount;
        invoice.total.taxes = {Taxes(10, "VAT")};
        const InvoiceItemTable table = invoiceDetailText(nullptr, invoice).table;
        EXPECT_EQ(table.header, texts({"#", "Name", "Qty", "Price", "Consumption Tax", "VAT", "Discount", "Final Price"}));
        EXPECT_EQ(table.lines, c.lines);
        EXPECT_EQ(table.subtotal, c.subtotal);
        EXPECT_EQ(table.discount.label, QStringLiteral("(-)Discount"));
        EXPECT_EQ(table.discount.amount, QString::fromUtf8(c.discountAmount));
        EXPECT_EQ(table.total.label, QStringLiteral("Total"));
        EXPECT_EQ(table.total.amount, QStringLiteral("₦100.00"));

        // As one grid: the discount's label under "Discount", the total's under "#".
        ASSERT_EQ(table.size(), c.lines.size() + 4);
        // Header, subtotal, discount and total make the 4 extra rows. With two lines the size is
        // 6, so the subtotal is row 3, the discount 4 and the total 5. The size is asserted first
        // because a shorter table would put these indices out of range.
        const std::size_t last = table.size() - 1;
        EXPECT_EQ(table[0], table.header);
        EXPECT_EQ(table[last - 2], table.subtotal);
        EXPECT_EQ(table[last - 1], (QStringList{{}, {}, {}, {}, {}, {}, QStringLiteral("(-)Discount"), QString::fromUtf8(c.discountAmount)}));
        EXPECT_EQ(table[last], (QStringList{QStringLiteral("Total"), {}, {}, {}, {}, {}, {}, QStringLiteral("₦100.00")}));
    }
}

}  // namespace
}  // namespace tuvek
