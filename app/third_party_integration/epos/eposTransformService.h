#pragma once

// ePOS v4 transactions to Invoice. Amounts come with tax; under the composite
// type the two rates apply to the transaction's amount without tax, and every
// line carries the whole transaction's two taxes.

#include "models/invoice.h"
#include "third_party_integration/epos/models/eposResponseV4/eposInvoiceV4.h"
#include "third_party_integration/transformService.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tuvek::epos {

class EposTransformSerivceV4 {
public:
    explicit EposTransformSerivceV4(TransformSettings settings) : shared_(std::move(settings)) {}

    // One Invoice per transaction, in order. A transaction missing what the
    // conversion needs throws JsonFormatError naming the member ("[0].Taxes").
    std::vector<Invoice> toInvoiceData(const std::vector<EposInvoiceV4>& transactions) const;
    // The Invoice of the transaction at `index` of the reply; throws as
    // toInvoiceData, naming the member by that index.
    Invoice toInvoice(const EposInvoiceV4& transaction, std::size_t index) const {
        return convert(transaction, "[" + std::to_string(index) + "]");
    }

private:
    Invoice convert(const EposInvoiceV4& transaction, const std::string& path) const;
    std::vector<Items> convertItems(const std::vector<TransactionItem>& lines, double amountExcTax,
                                    const std::string& path) const;

    TransformService shared_;
};

}  // namespace tuvek::epos
