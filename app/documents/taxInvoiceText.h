#pragma once

// Every text of the tax invoice document, worked out from the invoice and the
// signed-in user before anything is drawn.

#include <QString>
#include <QStringList>

#include <vector>

namespace tuvek {

struct Invoice;
struct UserAuth;

struct TaxInvoiceText {
    // Header.
    QString officeName;
    QString address;  // "houseNumber area street1 state ": each part followed by a blank
    QString phone;    // "Phone: …"
    QString tin;      // "TIN: …"
    // Tax info: the customer and order groups.
    QStringList left;
    QStringList right;
    // Item table rows: name, quantity, final price (no currency sign).
    std::vector<QStringList> lines;
    // Summary.
    QString quantity;         // sum of the quantities
    QString subtotal;         // "₦" + amount without tax
    QString discount;         // "₦" + discount
    QString consumptionTax;   // "₦" + first CONSUMPTIONTAX amount of the total, 0 when none
    QString vat;              // "₦" + first VAT amount of the total
    QString total;            // "₦" + amount with tax
};

// `user` may be null: its texts are then empty.
TaxInvoiceText taxInvoiceText(const Invoice& invoice, const UserAuth* user);
// The sum of the lines' quantities as decimal digits.
QString itemTotalQty(const Invoice& invoice);

}  // namespace tuvek
