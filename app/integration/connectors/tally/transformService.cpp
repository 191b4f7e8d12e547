/*
 * Turns voucher records into invoices, passing over those without a voucher or with a ledger
 * amount of zero. For each remaining voucher the amounts are checked to be finite before anything
 * is built from them, then the inventory entries become the lines. The invoice totals come from
 * the ledger entry alone and are not summed from the lines. Totals use the absolute ledger amount,
 * while a line's final price keeps the sign of its entry.
 */
#include "integration/connectors/tally/transformService.h"

#include <QDebug>
#include <QString>

#include <cmath>
#include <exception>

namespace tuvek::tally {

namespace {
// The part of a tax-included amount that is tax: of 1000, 125 is tax and 875 is not.
constexpr double kTaxShare = 0.125;
}

std::vector<Items> TallyTransformService::_convertTallyPrimeItems(std::span<const TallyRecord> entries) const {
    std::vector<Items> lines;
    lines.reserve(entries.size());
    int unnamed = 1;
    for (const TallyRecord& entry : entries) {
        const double a = aMOUNT(entry);
        const double c = std::fabs(a);
        Items line;
        line.id = "1";
        if (const std::optional<std::string_view> name = entry.text("STOCKITEMNAME")) {
            line.name = *name;
        } else {
            // The counter moves only for entries without a name, so "A", none, "B", none gives
            // "A", "Item 1", "B", "Item 2".
            line.name = "Item " + std::to_string(unnamed++);
        }
        line.description = "";
        line.quantity = 1;
        line.taxCode = "";
        // Price and taxAmount add up to the entry's amount: 800 gives 700 and 100.
        line.price = a - kTaxShare * c;
        line.taxAmount = kTaxShare * c;
        line.discount = 0;
        line.finalPrice = a;
        line.unitPrice = a;
        line.taxes = base_.compositeTaxes(a);
        line.revenueCode = base_.settings().revenueCode;
        lines.push_back(std::move(line));
    }
    TransformService::addZeroConsumptionTax(lines);
    return lines;
}

std::optional<Invoice> TallyTransformService::toInvoice(const VOUCHER& voucher) const {
    const TallyRecord* ledger = voucher.lEDGERENTRIESLIST();
    const double value = ledger ? std::fabs(aMOUNT(*ledger)) : 0.0;
    // A missing ledger entry counts as zero and ends here without a report. NaN is not equal to
    // zero, so it goes on to the finite check below.
    if (value == 0) return std::nullopt;
    const std::optional<std::string_view> number = voucher.vOUCHERNUMBER();
    const std::vector<TallyRecord>* entries = voucher.aLLINVENTORYENTRIESLIST();
    bool finite = std::isfinite(value);
    if (entries)
        for (const TallyRecord& entry : *entries) finite = finite && std::isfinite(aMOUNT(entry));
    // One bad entry refuses the whole voucher, since leaving out just its line would give an
    // invoice that lacks an item.
    if (!finite) {
        if (onSkipped_)
            onSkipped_("voucher " + (number ? "\"" + std::string(*number) + "\"" : std::string("null")),
                       "An amount of it is not a finite number.");
        return std::nullopt;
    }

    Customer customer;
    if (const auto name = voucher.pARTYLEDGERNAME()) customer.name = std::string(*name);
    customer.email = "";
    customer.phone = "";
    if (const auto state = voucher.sTATENAME()) customer.address = std::string(*state);

    // A voucher without inventory entries still gives an invoice, with totals but no lines from
    // entries.
    std::vector<Items> lines =
        entries ? _convertTallyPrimeItems(*entries) : _convertTallyPrimeItems(std::span<const TallyRecord>{});
    // None without a VOUCHERNUMBER: the queue refuses it, with an entry.
    Invoice invoice(number ? std::optional<std::string>(std::string(*number)) : std::nullopt, "", std::move(customer),
                    std::move(lines), Total(), voucher.dATE());
    TransformService::setTotals(invoice, {.amountTaxExcluded = value - kTaxShare * value,
                                          .amountTaxIncluded = value,
                                          .taxes = base_.compositeTaxes(value),
                                          .discount = 0.0,
                                          .taxAmount = kTaxShare * value});
    return invoice;
}

std::vector<Invoice> TallyTransformService::toInvoiceData(std::span<const TallyData> records) const {
    // The try encloses the whole loop, so an exception from one record gives an empty list,
    // without the invoices already built.
    try {
        std::vector<Invoice> invoices;
        for (const TallyData& record : records) {
            if (!record.vOUCHER) continue;
            if (std::optional<Invoice> invoice = toInvoice(*record.vOUCHER)) invoices.push_back(std::move(*invoice));
        }
        return invoices;
    } catch (const std::exception& e) {
        qDebug().noquote() << QString::fromUtf8(e.what());
        return {};
    }
}

}  // namespace tuvek::tally
