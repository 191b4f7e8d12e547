#pragma once

// Oracle Hospitality receivables to Invoice: one line per invoice whose
// original amount is not zero; the tax held in an amount is one ninth of it.
// Amounts come as whole numbers.

#include "models/invoice.h"
#include "integration/connectors/oracleHospitality/models/oracledata.h"
#include "integration/engine/transformService.h"

#include <vector>

namespace tuvek::oracle {

// x to two decimals, halves away from zero on the exact binary value
// (0.125 -> 0.13, 2.675 -> 2.67); NaN, the infinities and |x| >= 1e21 unchanged.
double r2(double x);

class OracleHospitalityTransformService {
public:
    // `now` is the creation time of an invoice without "folioDate".
    OracleHospitalityTransformService(TransformSettings settings, store::DateTime now)
        : shared_(std::move(settings)), now_(now) {}

    // One Invoice per invoice with a non-zero original amount, in order. An
    // invoice without "originalAmount" throws JsonFormatError naming it.
    std::vector<Invoice> toInvoiceData(const std::vector<OracleInvoice>& invoices) const;

private:
    std::vector<Taxes> roundedTaxes(double net) const;
    Items convertOracleItems(double amount, double net) const;

    TransformService shared_;
    store::DateTime now_;
};

}  // namespace tuvek::oracle
