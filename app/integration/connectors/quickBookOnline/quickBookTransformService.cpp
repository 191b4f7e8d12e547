/*
 * Converts QuickBooks invoices into the queue's invoice model. convert first works out the total
 * without tax, because the composite taxes of the items and of the invoice are computed from it;
 * the items, the totals and the creation time follow. Composite taxes and the revenue code come
 * from shared_, which holds the run's settings. Missing or unusable data throws, so a half-filled
 * invoice is never returned.
 */
#include "integration/connectors/quickBookOnline/quickBookTransformService.h"

#include "text/isoTime.h"

#include <cmath>
#include <stdexcept>

namespace tuvek::quickbook {

namespace {

// Must not return: callers read the optional they have just tested right after this call.
[[noreturn]] void missing(const std::string& invoice, const std::string& what) {
    throw std::invalid_argument("QuickBooks invoice " + invoice + ": " + what + " is missing.");
}

}  // namespace

std::vector<Invoice> QuickBookTransformSerivce::toInvoiceData(const std::vector<QuickBookInvoice>& list) const {
    std::vector<Invoice> out;
    out.reserve(list.size());
    for (const auto& source : list) out.push_back(convert(source));
    return out;
}

Taxes QuickBookTransformSerivce::_converTax(const TaxLine& line) {
    if (!line.detailType) throw std::invalid_argument("A QuickBooks tax line has no DetailType.");
    std::optional<double> rate;
    if (line.taxLineDetail) rate = line.taxLineDetail->taxPercent;
    return Taxes(line.amount, *line.detailType, rate);
}

Invoice QuickBookTransformSerivce::convert(const QuickBookInvoice& source) const {
    Invoice invoice;
    // None without a number of its own: the queue refuses it, with an entry.
    invoice.invoiceNumber = source.docNumber;
    // Used in error messages only; the invoice's own number stays none.
    const std::string label = invoice.invoiceNumber.value_or("without a number");
    if (source.customerRef) invoice.billedTo.name = source.customerRef->get("name");
    invoice.billedTo.email = "";
    invoice.billedTo.phone = "";
    invoice.billedTo.address = "";

    if (!source.txnTaxDetail) missing(label, "TxnTaxDetail");
    const std::vector<TaxLine>& sourceTaxes = source.txnTaxDetail->taxLine;
    // The tax is summed from the lines. A total of 110.00 with tax lines of 6.00 and 4.00 gives a
    // tax of 10.00 and 100.00 without tax; with no tax lines both totals are equal.
    double taxSum = 0.0;
    for (const auto& t : sourceTaxes) taxSum += t.amount;
    const double taxExcluded = source.totalAmt - taxSum;

    invoice.items = _convertQuickBookItems(source.line, taxExcluded, label);

    std::vector<Taxes> taxes;
    // With a composite tax the source's tax lines are not carried over as taxes, yet their sum
    // still goes into the totals as the tax amount.
    if (shared_.isComposite())
        taxes = shared_.unratedCompositeTaxes(taxExcluded);
    else
        for (const auto& t : sourceTaxes) taxes.push_back(_converTax(t));
    TransformService::setTotals(invoice, {.amountTaxExcluded = taxExcluded,
                                          .amountTaxIncluded = source.totalAmt,
                                          .taxes = std::move(taxes),
                                          .discount = 0.0,
                                          .taxAmount = taxSum});

    if (!source.metaData || !source.metaData->createTime) missing(label, "MetaData.CreateTime");
    const auto created = parseIsoDateTime(*source.metaData->createTime);
    if (!created) throw std::invalid_argument("QuickBooks invoice " + label + ": CreateTime is not a time.");
    invoice.createdAt = *created;
    return invoice;
}

std::vector<tuvek::Items> QuickBookTransformSerivce::_convertQuickBookItems(const std::vector<Line>& lines,
                                                                           double taxExcluded,
                                                                           const std::string& label) const {
    std::vector<tuvek::Items> out;
    int n = 0;
    for (const auto& line : lines) {
        // Skipped before n is raised, so names count sales lines only: a sales line, a line
        // without the detail and another sales line give "Item 1" and "Item 2".
        if (!line.salesItemLineDetail) continue;
        const SalesItemLineDetail& detail = *line.salesItemLineDetail;
        ++n;
        tuvek::Items item;
        item.id = line.id.value_or("null");
        item.name = "Item " + std::to_string(n);
        item.description = "";
        // Cut toward zero; a quantity beyond the range of a whole number is no quantity.
        if (!std::isfinite(detail.qty) || std::fabs(detail.qty) >= 9.2e18)
            throw std::invalid_argument("QuickBooks invoice " + label + ": a Qty is out of range.");
        // The check above keeps this cast defined: int64 ends near 9.22e18, and converting a
        // larger double, a NaN or an infinity is undefined behaviour.
        item.quantity = static_cast<std::int64_t>(std::trunc(detail.qty));
        if (!detail.taxCodeRef || !detail.taxCodeRef->get("value")) missing(label, "the TaxCodeRef of a line");
        item.taxCode = *detail.taxCodeRef->get("value");
        item.price = detail.unitPrice;
        item.taxAmount = 0.0;
        item.discount = 0.0;
        // Uses the uncut Qty: 2.7 at a unit price of 10.00 gives 27.00, although the quantity
        // above is 2.
        item.finalPrice = detail.unitPrice * detail.qty;
        item.unitPrice = detail.unitPrice;
        item.taxes = shared_.unratedCompositeTaxes(taxExcluded);
        std::optional<std::string> linked;
        if (!line.linkedTxn.empty()) {
            // Only the first linked transaction counts; further ones are not looked at.
            linked = line.linkedTxn.front().get("TxnId");
            // Asking with std::nullopt tells whether a revenue code is available without the
            // transaction id. Only if there is none does a missing TxnId stop the conversion.
            if (!linked && !shared_.revenueCodeOr(std::nullopt)) missing(label, "the TxnId of a linked transaction");
        }
        item.revenueCode = shared_.revenueCodeOr(linked.value_or(""));
        out.push_back(std::move(item));
    }
    TransformService::addZeroConsumptionTax(out);
    return out;
}

}  // namespace tuvek::quickbook
