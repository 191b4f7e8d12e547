#pragma once

// Odoo orders to Invoice. Every amount contains 12.5 % tax; under the
// composite type the two rates apply to the amounts without it.

#include "models/invoice.h"
#include "integration/connectors/odoo/model/odooInvoice.h"
#include "integration/engine/transformService.h"

#include <vector>

namespace tuvek::odoo {

class OdooTransformSerivce {
public:
    explicit OdooTransformSerivce(TransformSettings settings) : shared_(std::move(settings)) {}

    // One Invoice per order, in order. Throws for a quantity too large to count.
    std::vector<Invoice> toInvoiceData(const std::vector<OdooInvoice>& orders) const;

private:
    Invoice convert(const OdooInvoice& order) const;
    std::vector<Items> _convertOdooItems(const std::vector<OdooItems>& lines) const;
    // "VAT" then "CONSUMPTIONTAX" of `net` (net × rate / 100), composite only.
    std::vector<Taxes> taxesOf(double net) const;

    TransformService shared_;
};

// The tax that 12.5 % contained in `gross` comes to: 12.5 × gross / 112.5.
double containedTax(double gross);

}  // namespace tuvek::odoo
