/*
 * Turns each detailed invoice into a queue invoice in one pass: check the required members, settle
 * the invoice's taxes, convert the lines, then set the totals. The tax type from the shared
 * settings decides where taxes come from: the composite type splits the totals itself, the
 * standard type takes Zoho's own tax lists. The tax found for the invoice is also handed to the
 * line conversion, so it must be known before the lines are converted. The small converters at the
 * end read optionals without a test and rely on the checks made before them.
 */
#include "integration/connectors/zohoBook/zohoBookTransformService.h"

#include <cmath>
#include <stdexcept>

namespace tuvek::zoho {

namespace {

// Being noreturn, it lets the code after a check read the optional directly.
[[noreturn]] void missing(const std::string& invoice, const std::string& what) {
    throw std::invalid_argument("Zoho Books invoice " + invoice + ": " + what + " is missing.");
}

// Zoho's form of the composite split of `base`.
std::vector<Taxes> asZohoTaxes(const std::vector<tuvek::Taxes>& split) {
    std::vector<Taxes> out;
    // The tax code takes the place of Zoho's tax name; the values follow the member order of
    // Taxes.
    for (const auto& t : split) out.push_back(Taxes{t.taxCode, t.amount, t.taxRate});
    return out;
}

}  // namespace

std::vector<tuvek::Invoice> ZohoBookTransfromService::toInvoiceData(
    const std::vector<ZohoBookInvoiceDetails>& list) const {
    std::vector<tuvek::Invoice> out;
    out.reserve(list.size());
    // An exception from convert leaves this call and drops the invoices already converted; there
    // is no partial result.
    for (const auto& source : list) out.push_back(convert(source));
    return out;
}

tuvek::Invoice ZohoBookTransfromService::convert(const ZohoBookInvoiceDetails& source) const {
    tuvek::Invoice invoice;
    // None without a number of its own: the queue refuses it, with an entry.
    invoice.invoiceNumber = source.invoiceNumber;
    const std::string label = invoice.invoiceNumber.value_or("without a number");
    invoice.billedTo.name = source.customerName;
    invoice.billedTo.email = "";
    invoice.billedTo.phone = "";
    invoice.billedTo.address = "";

    if (!source.total) missing(label, "\"total\"");
    if (!source.discount) missing(label, "\"discount\"");
    const double total = *source.total;

    std::vector<Taxes> invoiceTaxes;
    double itemsTaxShare = 0.0;
    // Composite rates are percentages of the total: a total of 200 with rates of 10 and 5 gives
    // 200 * 0.15 = 30. The reply's own taxes are not looked at.
    if (shared_.isComposite()) {
        invoiceTaxes = asZohoTaxes(shared_.compositeTaxes(total));
        double rates = 0.0;
        for (const auto& t : invoiceTaxes) rates += t.rate.value_or(0.0);
        itemsTaxShare = total * (rates / 100);
    } else {
        if (!source.taxes) missing(label, "\"taxes\"");
        invoiceTaxes = *source.taxes;
        // Zoho names no rates here: the invoice's tax is what its taxes add up to.
        for (const auto& t : invoiceTaxes) {
            // Taxes of 12 and 6 give 18; an empty list passes and leaves 0.
            if (!t.taxAmount) missing(label, "the \"tax_amount\" of a tax");
            itemsTaxShare += *t.taxAmount;
        }
    }

    invoice.items = _convertZohoBookItems(source.lineItems, itemsTaxShare);
    std::vector<tuvek::Taxes> taxes;
    for (const auto& t : invoiceTaxes) {
        // Repeated here because the composite branch has made no such check, and both _converTax
        // and _calculateAmountExcTax read these members untested.
        if (!t.taxAmount) missing(label, "the \"tax_amount\" of a tax");
        if (!t.taxName) missing(label, "the \"tax_name\" of a tax");
        taxes.push_back(_converTax(t));
    }
    TransformService::setTotals(invoice, {.amountTaxExcluded = _calculateAmountExcTax(total, invoiceTaxes),
                                          .amountTaxIncluded = total,
                                          .taxes = std::move(taxes),
                                          .discount = *source.discount,
                                          .taxAmount = itemsTaxShare});
    invoice.createdAt = source.createdTime;
    return invoice;
}

std::vector<Items> ZohoBookTransfromService::_convertZohoBookItems(const std::vector<LineItems>& lines,
                                                                  double itemsTaxShare) const {
    std::vector<Items> out;
    for (const auto& line : lines) {
        std::vector<LineItemTaxes> lineTaxes;
        // Runs parallel to lineTaxes: both branches must leave the two at the same length, as the
        // loop below reads them by one index.
        std::vector<std::optional<double>> rates;
        if (shared_.isComposite()) {
            for (const auto& t : shared_.compositeTaxes(line.itemTotal)) {
                lineTaxes.push_back(LineItemTaxes{std::nullopt, t.taxCode, t.amount});
                rates.push_back(t.taxRate);
            }
        } else {
            lineTaxes = line.lineItemTaxes;
            rates.assign(lineTaxes.size(), std::nullopt);  // Zoho gives a tax id here, not a rate
        }

        Items item;
        item.id = line.itemId.empty() ? "No id found" : line.itemId;
        item.name = line.name.empty() ? "No name found" : line.name;
        item.description = line.description;
        // Rounds down, so 2.5 becomes 2 and -1.5 becomes -2.
        const double whole = std::floor(line.quantity);
        // Converting NaN, an infinity or a value beyond the integer's range is undefined. The
        // bound lies just under 2^63, about 9.223e18, so what passes fits.
        if (!std::isfinite(whole) || std::fabs(whole) >= 9.2e18)
            throw std::invalid_argument("A Zoho Books line quantity is out of range.");
        item.quantity = static_cast<std::int64_t>(whole);
        item.taxCode = "";
        item.price = line.rate - TransformService::perRealUnitShare(itemsTaxShare, line.quantity);
        item.taxAmount = 0.0;
        for (std::size_t i = 0; i < lineTaxes.size(); ++i) {
            // Both checks must stay ahead of _converItemTax, which reads the amount and name
            // untested.
            if (!lineTaxes[i].taxAmount) throw std::invalid_argument("A Zoho Books line tax has no \"tax_amount\".");
            if (!lineTaxes[i].taxName) throw std::invalid_argument("A Zoho Books line tax has no \"tax_name\".");
            item.taxAmount += *lineTaxes[i].taxAmount;
            item.taxes.push_back(_converItemTax(lineTaxes[i], rates[i]));
        }
        item.discount = line.discountAmount;
        item.finalPrice = line.rate * line.quantity;
        item.unitPrice = line.itemTotal;
        // Takes the reply's taxes, not lineTaxes: composite entries carry no tax id, and the
        // lookup would throw on them.
        item.revenueCode = _getRevenueCode(line.lineItemTaxes);
        out.push_back(std::move(item));
    }
    TransformService::addZeroConsumptionTax(out);
    return out;
}

// A configured code wins, and then a missing tax id does no harm. Otherwise a line without taxes
// gives an empty text, and one with taxes gives the first tax's id.
std::optional<std::string> ZohoBookTransfromService::_getRevenueCode(const std::vector<LineItemTaxes>& taxes) const {
    if (const auto configured = shared_.revenueCodeOr(std::nullopt)) return configured;
    if (taxes.empty()) return std::string();
    if (!taxes.front().taxId) throw std::invalid_argument("A Zoho Books line tax has no \"tax_id\".");
    return taxes.front().taxId;
}

// The amount and name must be set, since reading an empty optional is undefined; the rate may be
// none.
tuvek::Taxes ZohoBookTransfromService::_converItemTax(const LineItemTaxes& tax, std::optional<double> rate) {
    return tuvek::Taxes(*tax.taxAmount, *tax.taxName, rate);
}

tuvek::Taxes ZohoBookTransfromService::_converTax(const Taxes& tax) {
    return tuvek::Taxes(*tax.taxAmount, *tax.taxName, tax.rate);
}

// Needs an amount in each tax. A total of 118 with taxes of 12 and 6 gives 118 - 18 = 100.
double ZohoBookTransfromService::_calculateAmountExcTax(double total, const std::vector<Taxes>& taxes) {
    double sum = 0.0;
    for (const auto& t : taxes) sum += *t.taxAmount;
    return total - sum;
}

}  // namespace tuvek::zoho
