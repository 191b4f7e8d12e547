#pragma once

// Tally vouchers to invoices: one invoice per voucher whose ledger amount is
// not zero, one line per inventory entry; 12.5 % of an amount is taken as its
// tax, and the composite break-up splits the voucher's value at the two rates.

#include "models/invoice.h"
#include "third_party_integration/tally/models/tallydata.h"
#include "third_party_integration/transformService.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tuvek::tally {

class TallyTransformService {
public:
    // Told of each voucher left out because an amount is not a finite number:
    // which voucher ("voucher \"S-1\"") and why.
    using SkipReport = std::function<void(const std::string& voucher, const std::string& why)>;

    explicit TallyTransformService(TransformSettings settings, SkipReport onSkipped = {})
        : base_(std::move(settings)), onSkipped_(std::move(onSkipped)) {}

    // The invoices of one reply's messages, in order. Never throws: an error
    // gives an empty list (and a developer-log line), so nothing of that reply
    // is queued.
    std::vector<Invoice> toInvoiceData(std::span<const TallyData> records) const;

    // One line per inventory entry, in order.
    std::vector<Items> _convertTallyPrimeItems(std::span<const TallyRecord> entries) const;

    // The invoice of one voucher, or none (value 0 or not finite).
    std::optional<Invoice> toInvoice(const VOUCHER& voucher) const;

private:
    TransformService base_;
    SkipReport onSkipped_;
};

using TallyERPTransformService = TallyTransformService;
using TallyPrimeTransformService = TallyTransformService;

}  // namespace tuvek::tally
