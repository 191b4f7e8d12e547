#pragma once

// The texts of the invoices page: a queue row, the detail header and the
// item table, built from the invoice alone so tests read them without a window.

#include <QString>
#include <QStringList>

#include <vector>

namespace tuvek {

struct Invoice;
struct UserAuth;

// "Total: ₦1500.00, Tax: ₦112.50".
QString invoiceRowSubtitle(const Invoice& invoice);
// "#INV-<gstNo>-0<deviceIndex>-<number>"; absent values are empty.
QString invoiceHeaderNumber(const UserAuth* user, const Invoice& invoice);

// A label with its amount: the discount and "Total" rows.
struct LabelledAmount {
    QString label;
    QString amount;
};

// The item table's texts. The header, every line and the sub total hold eight
// cells in the columns' order: "#", "Name", "Qty", "Price", "Consumption Tax",
// "VAT", "Discount", "Final Price".
struct InvoiceItemTable {
    QStringList header;
    std::vector<QStringList> lines;  // one per item, in the invoice's order
    QStringList subtotal;            // "Sub Total", "", the count of lines, then the sums
    LabelledAmount discount;         // "(-)Discount" and the total's discount
    LabelledAmount total;            // "Total" and the amount with tax

    // The table as one grid of eight columns, top to bottom: the header, the
    // lines, the sub total, the discount row (its label under "Discount") and
    // the total row (its label under "#"); other cells are empty.
    std::size_t size() const { return lines.size() + 4; }
    // `row` < size().
    QStringList operator[](std::size_t row) const;
};

struct InvoiceDetailText {
    QString number;    // invoiceHeaderNumber
    QString date;      // "Date " + local creation time
    QString name;      // "Name: " + name or null
    QString email;
    QString phone;
    InvoiceItemTable table;
};

InvoiceDetailText invoiceDetailText(const UserAuth* user, const Invoice& invoice);

}  // namespace tuvek
