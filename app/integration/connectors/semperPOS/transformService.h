#pragma once

// Semper POS invoices to Invoice. The peer's figures: the tax is 12.5 % of the
// amount with tax, the amount without tax is that amount ÷ 1.125; the two do
// not add up, and are kept so.

#include "models/invoice.h"
#include "models/semperPos.h"
#include "integration/engine/transformService.h"

#include <vector>

namespace tuvek::semper {

class SemperTransformService {
public:
    explicit SemperTransformService(TransformSettings settings) : shared_(std::move(settings)) {}

    // One Invoice per record, in order; an invoice without "InvoiceNumber"
    // keeps no number (the queue skips it). Throws std::invalid_argument when
    // a required amount or quantity is missing.
    std::vector<Invoice> toInvoiceData(const std::vector<SemperPosInvoice>& list) const;

private:
    Invoice convert(const SemperPosInvoice& source) const;
    std::vector<tuvek::Items> _convertSemperItems(const std::vector<Items>& lines, const std::string& invoice) const;

    TransformService shared_;
};

}  // namespace tuvek::semper
