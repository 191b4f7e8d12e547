#pragma once

// Xero invoices into invoices of the queue.

#include "runtime/clock.h"
#include "models/invoice.h"
#include "integration/engine/transformService.h"
#include "integration/connectors/xero/model/xeroInvoiceModel.h"

#include <string>
#include <vector>

namespace tuvek::xero {

class XeroTransformSerivce {
public:
    XeroTransformSerivce(TransformSettings settings, const Clock& clock) : shared_(std::move(settings)), clock_(clock) {}

    // In order. Throws std::invalid_argument for an invoice that cannot be
    // converted (no "Total", no "Date", a line without item id or quantity);
    // nothing is converted then.
    std::vector<Invoice> toInvoiceData(const std::vector<XeroInvoice>& list) const;

    // The local time of the milliseconds after "/Date(" in `text`; the time of
    // the conversion when the text has no such number. Throws
    // std::invalid_argument for a number beyond the range of times.
    store::DateTime getInvoiceDateTime(const std::string& text) const;

private:
    Invoice convert(const XeroInvoice& source) const;
    std::vector<tuvek::Items> _convertXeroItems(const std::vector<LineItem>& lines, double invoiceTaxAmount,
                                                const std::string& label) const;

    TransformService shared_;
    const Clock& clock_;
};

}  // namespace tuvek::xero
