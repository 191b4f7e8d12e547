/*
 * Turns receivable invoices into invoices with a single line each. The original amount is taken as
 * gross; tax and net are derived from it once, and both the totals and the line are built from
 * those figures. An invoice with a zero amount is skipped, while one without an original amount
 * ends the whole conversion.
 */
#include "integration/connectors/oracleHospitality/transformService.h"

#include "text/screenText.h"

#include <QDebug>

#include <cmath>
#include <string>

namespace tuvek::oracle {

namespace {

// The double nearest to one ninth, used as a factor.
constexpr double kOneNinth = 0.1111111111111111;

}  // namespace

double r2(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 1e21) return x;
    return fixed2(x).toDouble();
}

std::vector<Invoice> OracleHospitalityTransformService::toInvoiceData(const std::vector<OracleInvoice>& invoices) const {
    std::vector<Invoice> out;
    for (std::size_t i = 0; i < invoices.size(); ++i) {
        const OracleInvoice& source = invoices[i];
        // Throws for the whole list: the invoices converted so far are dropped with `out`.
        if (!source.originalAmount)
            throw JsonFormatError("Missing value for \"transactions.invoices[" + std::to_string(i) +
                                  "].originalAmount\".");
        // An original amount object without its "amount" counts as 0 and is skipped by the next
        // line, unlike a missing object, which throws above.
        const double amount = static_cast<double>(source.originalAmount->amount.value_or(0));
        if (amount == 0) continue;
        // One ninth of the gross equals 12.5 % of the net: 900 gives a tax of about 100 and a net
        // of about 800. The factor is not exact, hence the rounding further down.
        const double tax = amount * kOneNinth;
        const double net = amount - tax;

        Invoice invoice;
        // None without a "folioNo": the queue refuses it, with an entry.
        if (source.folioNo) invoice.invoiceNumber = std::to_string(*source.folioNo);
        invoice.billedTo.name = source.accountName;
        invoice.billedTo.email = "";
        invoice.billedTo.phone = "";
        invoice.billedTo.address = "";
        invoice.items = {convertOracleItems(amount, net)};
        // The net amount and its split are rounded to cents; the tax is not.
        TransformService::setTotals(invoice, {.amountTaxExcluded = r2(net),
                                              .amountTaxIncluded = amount,
                                              .taxes = roundedTaxes(net),
                                              .discount = 0.0,
                                              .taxAmount = tax});
        // now_ is fixed at construction, so all undated invoices of one conversion get the same
        // time.
        invoice.createdAt = source.folioDate.value_or(now_);
        out.push_back(std::move(invoice));
    }
    return out;
}

std::vector<Taxes> OracleHospitalityTransformService::roundedTaxes(double net) const {
    std::vector<Taxes> taxes = shared_.compositeTaxes(net);
    // Each tax is worked out from the unrounded net and rounded by itself, so the rounding of the
    // net does not carry into it.
    for (Taxes& t : taxes) t.amount = r2(t.amount);
    return taxes;
}

Items OracleHospitalityTransformService::convertOracleItems(double amount, double net) const {
    qDebug().noquote() << QString::number(amount);
    Items item;
    item.taxes = roundedTaxes(net);
    item.id = "1";
    item.name = "Item 1";
    item.description = "";
    item.quantity = 1;
    item.taxCode = "";
    item.price = r2(net);
    // The line shows no tax amount of its own; the computed tax goes into the invoice's totals.
    item.taxAmount = 0;
    item.discount = 0;
    item.finalPrice = amount;
    item.unitPrice = amount;
    item.revenueCode = shared_.settings().revenueCode;  // as configured, also when empty
    // addZeroConsumptionTax works on a list, so the one item is wrapped for the call and moved out
    // again.
    std::vector<Items> line{std::move(item)};
    TransformService::addZeroConsumptionTax(line);
    return std::move(line.front());
}

}  // namespace tuvek::oracle
