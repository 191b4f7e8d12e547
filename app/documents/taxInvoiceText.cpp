/*
 * Works out the invoice's printed texts from the invoice and an optional user. The user fills only
 * the header; the item rows and summary come from the invoice alone. Labels are written even where
 * the value is missing, so the layout keeps its lines.
 */
#include "documents/taxInvoiceText.h"

#include "models/invoice.h"
#include "models/userAuth.h"
#include "text/screenText.h"

namespace tuvek {

// Quantities 2 and 3 give "5"; an invoice without items gives "0".
QString itemTotalQty(const Invoice& invoice) {
    std::int64_t sum = 0;
    for (const auto& item : invoice.items) sum += item.quantity;
    return QString::number(sum);
}

TaxInvoiceText taxInvoiceText(const Invoice& invoice, const UserAuth* user) {
    TaxInvoiceText t;
    if (user) {
        t.officeName = orEmpty(user->officeName);
        if (user->address) {
            const Address& a = *user->address;
            // Each part adds its blank even when it is empty: "12", "", "Allen", "Lagos" become
            // "12  Allen Lagos ". Four empty parts therefore give four blanks, the same text as
            // the branches without an address.
            for (const std::string* part : {&a.houseNumber, &a.area, &a.street1, &a.state})
                t.address += QString::fromStdString(*part) + u' ';
        } else {
            t.address = QStringLiteral("    ");
        }
        t.phone = QStringLiteral("Phone: ") + orEmpty(user->phone);
        t.tin = QStringLiteral("TIN: ") + orEmpty(user->gstNo);
    } else {
        t.address = QStringLiteral("    ");
        t.phone = QStringLiteral("Phone: ");
        t.tin = QStringLiteral("TIN: ");
    }
    // Formatted once, so both date texts on the right always agree.
    const QString date = documentDateTime(invoice.createdAt);
    t.left = {orEmpty(invoice.billedTo.name), QStringLiteral("Invoice No: ") + orEmpty(invoice.invoiceNumber),
              QStringLiteral("Buyer's Order No#: ORD000147")};
    t.right = {QStringLiteral("Date ") + date, QStringLiteral("Payment Mode : Other"), QStringLiteral("Order Date: ") + date};
    for (const Items& item : invoice.items)
        t.lines.push_back({QString::fromStdString(item.name), QString::number(item.quantity), shortest(item.finalPrice)});
    const Total& total = invoice.total;
    // Counted from the items, whereas the amounts below are taken from the invoice's stored total
    // and are not added up again.
    t.quantity = itemTotalQty(invoice);
    t.subtotal = kNaira + shortest(total.amountTaxExcluded);
    t.discount = kNaira + shortest(total.discount);
    t.consumptionTax = kNaira + shortest(firstTaxAmount(total.taxes, "CONSUMPTIONTAX"));
    t.vat = kNaira + shortest(firstTaxAmount(total.taxes, "VAT"));
    t.total = kNaira + shortest(total.amountTaxIncluded);
    return t;
}

}  // namespace tuvek
