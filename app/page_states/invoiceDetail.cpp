/*
 * Turns an invoice and an optional user into the finished texts of the invoices page. The detail
 * function fills the header texts and the item table, and the table then serves its parts as one
 * grid through its index operator. Amounts go through a few small helpers that decide how a zero
 * looks, so the same zero can read differently from one column to the next.
 */
#include "page_states/invoiceDetail.h"

#include "models/invoice.h"
#include "models/userAuth.h"
#include "text/screenText.h"

namespace tuvek {

namespace {


QString money(double v) { return kNaira + fixed2(v); }
// "-" where the amount shows as zero.
QString moneyOrDash(double v) { return fixed2(v) == QStringLiteral("0.00") || fixed2(v) == QStringLiteral("-0.00") ? QStringLiteral("-") : money(v); }
// Zero and negative discounts show 0.0 with one decimal, not the two decimals of money() or the
// dash used in other columns.
QString discountText(double v) { return v > 0 ? money(v) : kNaira + QStringLiteral("0.0"); }

}  // namespace

QString invoiceRowSubtitle(const Invoice& invoice) {
    return QStringLiteral("Total: ₦") + fixed2(invoice.total.amountTaxIncluded) + QStringLiteral(", Tax: ₦") +
           fixed2(invoice.total.taxAmount);
}

// The 0 before the device index is a fixed character, not padding: index 12 gives "-012". Without
// a user, invoice number 15 reads "#INV--0-15".
QString invoiceHeaderNumber(const UserAuth* user, const Invoice& invoice) {
    const QString gst = user ? orEmpty(user->gstNo) : QString();
    const QString device = user && user->deviceIndex ? QString::number(*user->deviceIndex) : QString();
    return QStringLiteral("#INV-") + gst + QStringLiteral("-0") + device + u'-' + orEmpty(invoice.invoiceNumber);
}

QStringList InvoiceItemTable::operator[](std::size_t row) const {
    if (row == 0) return header;
    if (row <= lines.size()) return lines[row - 1];
    const auto amountRow = [](int labelColumn, const LabelledAmount& a) {
        QStringList cells(8);
        cells[labelColumn] = a.label;
        cells[7] = a.amount;
        return cells;
    };
    // With three lines, rows 1 to 3 are the lines, and rows 4, 5 and 6 give 1, 2 and 3 here: sub
    // total, discount, total. A row past the end would also get the total, so callers must stay
    // below size().
    switch (row - lines.size()) {
    case 1: return subtotal;
    case 2: return amountRow(6, discount);
    default: return amountRow(0, total);
    }
}

InvoiceDetailText invoiceDetailText(const UserAuth* user, const Invoice& invoice) {
    InvoiceDetailText d;
    d.number = invoiceHeaderNumber(user, invoice);
    d.date = QStringLiteral("Date ") + screenDateTime(invoice.createdAt);
    d.name = QStringLiteral("Name: ") + orNull(invoice.billedTo.name);
    d.email = QStringLiteral("Email: ") + orNull(invoice.billedTo.email);
    d.phone = QStringLiteral("Phone: ") + orNull(invoice.billedTo.phone);
    InvoiceItemTable& table = d.table;
    table.header = {QStringLiteral("#"), QStringLiteral("Name"), QStringLiteral("Qty"), QStringLiteral("Price"),
                    QStringLiteral("Consumption Tax"), QStringLiteral("VAT"), QStringLiteral("Discount"),
                    QStringLiteral("Final Price")};
    int position = 1;
    for (const Items& item : invoice.items) {
        table.lines.push_back({QString::number(position++), QString::fromStdString(item.name),
                               QString::number(item.quantity), money(item.price),
                               moneyOrDash(firstTaxAmount(item.taxes, "CONSUMPTIONTAX")),
                               moneyOrDash(firstTaxAmount(item.taxes, "VAT")), discountText(item.discount),
                               moneyOrDash(item.finalPrice)});
    }
    const Total& t = invoice.total;
    // The third cell counts the lines, not the sum of their quantities. Taxes use money() here, so
    // a zero tax shows as an amount where a line shows a dash.
    table.subtotal = {QStringLiteral("Sub Total"), QString(), QString::number(invoice.items.size()),
                      money(t.amountTaxExcluded), money(firstTaxAmount(t.taxes, "CONSUMPTIONTAX")),
                      money(firstTaxAmount(t.taxes, "VAT")), discountText(t.discount), money(t.amountTaxIncluded)};
    table.discount = {QStringLiteral("(-)Discount"), money(t.discount)};
    table.total = {QStringLiteral("Total"), money(t.amountTaxIncluded)};
    return d;
}

}  // namespace tuvek
