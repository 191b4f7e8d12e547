#pragma once

// Sage Accounting sales orders into invoices of the queue.

#include "models/invoice.h"
#include "integration/connectors/sage/models/sageAccountingInvoice.h"
#include "integration/engine/transformService.h"

#include <optional>
#include <string>
#include <vector>

namespace tuvek::sage {

class SageTransformService {
public:
    explicit SageTransformService(TransformSettings settings) : shared_(std::move(settings)) {}

    // In order. Throws std::invalid_argument for an order without "Total" or
    // "Tax", or a line without "Tax", "Description" or "TaxTypeId"; nothing
    // is converted then.
    std::vector<Invoice> toInvoiceData(const std::vector<SageAccountingInvoice>& list) const;

    // The configured revenue code, else "" for the tax type 0, else the tax type.
    std::optional<std::string> _getRevenueCode(std::int64_t taxTypeId) const;

private:
    Invoice convert(const SageAccountingInvoice& source) const;
    std::vector<Items> _convertSageItems(const std::vector<Lines>& lines, double taxExcluded) const;

    TransformService shared_;
};

}  // namespace tuvek::sage
