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

struct InvoiceDetailText {
    QString number;    // invoiceHeaderNumber
    QString date;      // "Date " + local creation time
    QString name;      // "Name: " + name or null
    QString email;
    QString phone;
    // The item table: the header, one row per line, "Sub Total", the discount
    // row and "Total"; eight cells each.
    std::vector<QStringList> table;
};

InvoiceDetailText invoiceDetailText(const UserAuth* user, const Invoice& invoice);

}  // namespace tuvek
