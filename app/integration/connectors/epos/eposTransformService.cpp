/*
 * Turns ePOS v4 transactions, already read from JSON, into invoices. For each one, convert works
 * out the tax sum and the net amount, passes the net on to convertItems for the lines, and then
 * sets the totals. Members the invoice depends on go through need, which throws a JsonFormatError
 * naming the place in the reply; nothing here catches it. The shared settings decide between the
 * source's own taxes and composite ones, and may supply the revenue code.
 */
#include "integration/connectors/epos/eposTransformService.h"

namespace tuvek::epos {

namespace {

// The result refers into the optional, so that must outlive it. `path` serves only the message, as
// in "[1].TransactionItems[0].UnitPrice".
template <class T>
const T& need(const std::optional<T>& value, const std::string& path) {
    if (!value) throw JsonFormatError("Missing value for \"" + path + "\".");
    return *value;
}

// Unlike numberOf, a missing number becomes the word "null" here: 42 gives "42", an absent one
// "null".
std::string numberOrNull(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : "null"; }

// None without an "Id": the queue refuses it, with an entry, rather than take
// a made-up number every unnumbered transaction would share.
std::optional<std::string> numberOf(const std::optional<std::int64_t>& n) {
    return n ? std::optional<std::string>(std::to_string(*n)) : std::nullopt;
}

// A transaction tax or a line tax; amount, name and rate must be there.
template <class T>
Taxes converTax(const T& tax, const std::string& path) {
    // If several members are missing, which one is named is not fixed, as C++ leaves the order of
    // evaluating these arguments open.
    return Taxes(need(tax.amount, path + ".Amount"), need(tax.name, path + ".Name"), need(tax.rate, path + ".Rate"));
}

// Keeps the order of the source, and adds the index to the path so that an error points at the
// tax, such as "[0].Taxes[1].Rate".
template <class T>
std::vector<Taxes> converTaxes(const std::vector<T>& taxes, const std::string& path) {
    std::vector<Taxes> out;
    out.reserve(taxes.size());
    for (std::size_t i = 0; i < taxes.size(); ++i)
        out.push_back(converTax(taxes[i], path + "[" + std::to_string(i) + "]"));
    return out;
}

std::string indexed(const std::string& path, const char* key, std::size_t i) {
    return path + "." + key + "[" + std::to_string(i) + "]";
}

}  // namespace

// One transaction with a missing member throws out of the whole call, and no invoice is returned.
// Callers that want to keep the others have to call convert for each transaction.
std::vector<Invoice> EposTransformSerivceV4::toInvoiceData(const std::vector<EposInvoiceV4>& transactions) const {
    std::vector<Invoice> out;
    out.reserve(transactions.size());
    for (std::size_t i = 0; i < transactions.size(); ++i)
        out.push_back(convert(transactions[i], "[" + std::to_string(i) + "]"));
    return out;
}

Invoice EposTransformSerivceV4::convert(const EposInvoiceV4& transaction, const std::string& path) const {
    const auto& sourceTaxes = need(transaction.taxes, path + ".Taxes");
    double taxSum = 0.0;
    // An empty list gives a sum of 0, so the net equals the total; an absent list has already
    // thrown. With taxes of 5 and 2.5 and a TotalAmount of 107.5, taxSum is 7.5 and amountExcTax
    // 100.
    for (std::size_t i = 0; i < sourceTaxes.size(); ++i)
        taxSum += need(sourceTaxes[i].amount, indexed(path, "Taxes", i) + ".Amount");
    const double totalAmount = need(transaction.totalAmount, path + ".TotalAmount");
    const double amountExcTax = totalAmount - taxSum;

    Invoice invoice;
    invoice.invoiceNumber = numberOf(transaction.id);
    // The transaction carries no more than a CustomerId, so the buyer's texts are set to empty.
    invoice.billedTo.name = "";
    invoice.billedTo.email = "";
    invoice.billedTo.phone = "";
    invoice.billedTo.address = "";
    invoice.items =
        convertItems(need(transaction.transactionItems, path + ".TransactionItems"), amountExcTax, path);
    TransformService::setTotals(
        invoice, {.amountTaxExcluded = amountExcTax,
                  .amountTaxIncluded = totalAmount,
                  .taxes = shared_.isComposite() ? shared_.compositeTaxes(amountExcTax)
                                                 : converTaxes(sourceTaxes, path + ".Taxes"),
                  .discount = need(transaction.discountValue, path + ".DiscountValue"),
                  .taxAmount = taxSum});  // the source's taxes, under either type
    invoice.createdAt = need(transaction.dateTime, path + ".DateTime");
    return invoice;
}

std::vector<Items> EposTransformSerivceV4::convertItems(const std::vector<TransactionItem>& lines,
                                                        double amountExcTax, const std::string& path) const {
    std::vector<Items> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TransactionItem& line = lines[i];
        const std::string at = indexed(path, "TransactionItems", i);
        const double unitPrice = need(line.unitPrice, at + ".UnitPrice");
        const double taxAmount = need(line.taxAmount, at + ".TaxAmount");
        const std::int64_t quantity = need(line.quantity, at + ".Quantity");

        Items item;
        // The line's own "Taxes" are required only when the taxes are not composite; under
        // composite taxes a line without them is accepted.
        item.taxes = shared_.isComposite() ? shared_.compositeTaxes(amountExcTax)
                                           : converTaxes(need(line.taxes, at + ".Taxes"), at + ".Taxes");
        item.id = numberOrNull(line.productId);
        // A line has no name in the source, so it is numbered by position from 1.
        item.name = "Item " + std::to_string(i + 1);
        item.description = "";
        item.quantity = quantity;
        item.taxCode = "";
        // UnitPrice includes tax and TaxAmount belongs to the whole line, so a per-unit share is
        // taken off. finalPrice below keeps the tax: 10.75 times 2 gives 21.5.
        item.price = unitPrice - TransformService::perUnitShare(taxAmount, quantity);
        item.taxAmount = taxAmount;
        // An absent line discount counts as 0, while the transaction's DiscountValue must be
        // there.
        item.discount = line.discountAmount.value_or(0.0);
        item.finalPrice = unitPrice * static_cast<double>(quantity);
        item.unitPrice = need(line.unitPriceExcTax, at + ".UnitPriceExcTax");
        // The first tax's id is only needed when no revenue code is configured.
        const auto& configured = shared_.settings().revenueCode;
        // An empty configured code counts as none. The fallback is the first tax's
        // TransactionItemId, so 91 becomes "91"; a line without taxes gets an empty code.
        if (configured && !configured->empty())
            item.revenueCode = *configured;
        else if (line.taxes && !line.taxes->empty())
            item.revenueCode =
                std::to_string(need(line.taxes->front().transactionItemId, at + ".Taxes[0].TransactionItemId"));
        else
            item.revenueCode = "";
        out.push_back(std::move(item));
    }
    TransformService::addZeroConsumptionTax(out);
    return out;
}

}  // namespace tuvek::epos
