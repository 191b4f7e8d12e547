#pragma once

// Loyverse receipts to Invoice. Amounts come with tax; under the composite
// type the two rates apply to the amounts with tax.

#include "models/invoice.h"
#include "integration/connectors/loyverse/models/loyverseInvoice.h"
#include "integration/engine/transformService.h"

#include <vector>

namespace tuvek::loyverse {

class LoyverseTransformService {
public:
    explicit LoyverseTransformService(TransformSettings settings) : shared_(std::move(settings)) {}

    // One Invoice per receipt, in order.
    std::vector<Invoice> toInvoiceData(const std::vector<LoyverseReceipt>& receipts) const;

private:
    Invoice convert(const LoyverseReceipt& receipt) const;
    std::vector<Items> convertItems(const std::vector<LineItem>& lines) const;

    TransformService shared_;
};

}  // namespace tuvek::loyverse
