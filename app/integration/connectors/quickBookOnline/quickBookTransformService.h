#pragma once

// QuickBooks Online invoices into invoices of the queue.

#include "models/invoice.h"
#include "integration/connectors/quickBookOnline/models/invoice.h"
#include "integration/engine/transformService.h"

#include <vector>

namespace tuvek::quickbook {

class QuickBookTransformSerivce {
public:
    explicit QuickBookTransformSerivce(TransformSettings settings) : shared_(std::move(settings)) {}

    // In order. Throws std::invalid_argument for an invoice that cannot be
    // converted (no tax detail, no creation time, a sales line without tax
    // code, a linked transaction without id where it is needed, a tax line
    // without detail type); nothing is converted then.
    std::vector<Invoice> toInvoiceData(const std::vector<QuickBookInvoice>& list) const;

    // A tax line as an invoice tax: its amount, its detail type as the code and
    // the detail's percent as the rate (none without a detail).
    static Taxes _converTax(const TaxLine& line);

private:
    Invoice convert(const QuickBookInvoice& source) const;
    std::vector<tuvek::Items> _convertQuickBookItems(const std::vector<Line>& lines, double taxExcluded,
                                                     const std::string& label) const;

    TransformService shared_;
};

}  // namespace tuvek::quickbook
