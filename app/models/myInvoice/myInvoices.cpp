/*
 * Reads one bill strictly from a JSON object, so that the first key to fail its check ends the
 * read with an exception and no partly filled bill is returned.
 */
#include "models/myInvoice/myInvoices.h"

namespace tuvek {

MyInvoices MyInvoices::fromJson(const Json& value) {
    const JsonObjectReader json(value);
    MyInvoices b;
    b.user = json.optionalText("user");
    // Results dropped here and below are deliberate: the call itself is the kind check.
    for (const char* key : {"category", "_id", "tenant", "chargeCode"}) json.optionalText(key);
    b.billNumber = json.optionalText("billNumber");
    json.optionalText("invoiceNumber");
    json.optionalInteger("chargeAmount");
    json.optionalInteger("totalTaxes");
    // A total of 1500 reads, while 1500.0 is a JSON real and throws.
    b.totalAmount = json.optionalInteger("totalAmount");
    b.totalDue = json.optionalInteger("totalDue");
    b.previousOutstanding = json.optionalInteger("previousOutstanding");
    json.optionalInteger("adjusted");
    b.status = json.optionalText("status");
    b.dueDate = json.isoDateTime("dueDate");
    b.startDate = json.isoDateTime("startDate");
    b.endDate = json.isoDateTime("endDate");
    b.createdAt = json.isoDateTime("createdAt");
    json.isoDateTime("updatedAt");
    json.optionalInteger("__v");
    return b;
}

}  // namespace tuvek
