#pragma once

// Zoho Books invoices into invoices of the queue.

#include "models/invoice.h"
#include "integration/engine/transformService.h"
#include "integration/connectors/zohoBook/model/invoiceDetails.h"

#include <optional>
#include <string>
#include <vector>

namespace tuvek::zoho {

class ZohoBookTransfromService {
public:
    explicit ZohoBookTransfromService(TransformSettings settings) : shared_(std::move(settings)) {}

    // In order. Throws std::invalid_argument for an invoice that cannot be
    // converted (no "total" or "discount", no "taxes" under the standard
    // type, a tax without amount or name, a first line tax without "tax_id"
    // where the revenue code comes from it).
    std::vector<tuvek::Invoice> toInvoiceData(const std::vector<ZohoBookInvoiceDetails>& list) const;

private:
    tuvek::Invoice convert(const ZohoBookInvoiceDetails& source) const;
    std::vector<Items> _convertZohoBookItems(const std::vector<LineItems>& lines, double itemsTaxShare) const;
    std::optional<std::string> _getRevenueCode(const std::vector<LineItemTaxes>& taxes) const;
    static tuvek::Taxes _converItemTax(const LineItemTaxes& tax, std::optional<double> rate);
    static tuvek::Taxes _converTax(const Taxes& tax);
    static double _calculateAmountExcTax(double total, const std::vector<Taxes>& taxes);

    TransformService shared_;
};

}  // namespace tuvek::zoho
