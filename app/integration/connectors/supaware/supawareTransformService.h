#pragma once

// Supaware receipts to Invoice. Every amount contains 12.5 % tax; under the
// composite type the two rates apply to the amounts without it, per unit on
// the lines.

#include "models/invoice.h"
#include "integration/connectors/supaware/model/supawareModel.h"
#include "integration/engine/transformService.h"

#include <vector>

namespace tuvek::supaware {

class SupawareTransformSerivce {
public:
    explicit SupawareTransformSerivce(TransformSettings settings) : shared_(std::move(settings)) {}

    // One Invoice per receipt, in order; a receipt without a posting time is
    // created at `now`.
    std::vector<Invoice> toInvoiceData(const std::vector<SupawareModel>& receipts, store::DateTime now) const;

private:
    Invoice convert(const SupawareModel& receipt, store::DateTime now) const;
    std::vector<Items> _convertsupawareItems(const std::vector<SupawareItem>& lines) const;
    // "VAT" then "CONSUMPTIONTAX" of `net` (net × rate / 100), composite only.
    std::vector<Taxes> taxesOf(double net) const;

    TransformService shared_;
};

}  // namespace tuvek::supaware
