/*
 * Builds the field tables from which TableCodec derives the writing, reading and checking of five
 * record classes. No field is given options and no member is optional, so a stored record that
 * lacks one of them fails to read with StoreError. LastInvoiceData nests the billed-by, billed-to
 * and total records, and the total holds a list of tax records; each nested record is written
 * through the registry, so all five codecs have to be registered together.
 */
#include "models/lastInvoiceData.h"

namespace tuvek {

// Indexes have to run 0 to 15 in table order, or the TableCodec constructor throws
// std::logic_error. They are also the index bytes in the file, so renumbering a field would make
// existing records read into the wrong member.
LastInvoiceDataAdapter::LastInvoiceDataAdapter()
    : TableCodec(kTypeId, "LastInvoiceData",
                 {
                     field(0, "billedBy", &LastInvoiceData::billedBy),
                     field(1, "billedTo", &LastInvoiceData::billedTo),
                     field(2, "total", &LastInvoiceData::total),
                     field(3, "isVerified", &LastInvoiceData::isVerified),
                     field(4, "status", &LastInvoiceData::status),
                     field(5, "category", &LastInvoiceData::category),
                     field(6, "id", &LastInvoiceData::id),
                     field(7, "invoiceNumber", &LastInvoiceData::invoiceNumber),
                     field(8, "createdAt", &LastInvoiceData::createdAt),
                     field(9, "sourceId", &LastInvoiceData::sourceId),
                     field(10, "billNumber", &LastInvoiceData::billNumber),
                     field(11, "invoiceCounter", &LastInvoiceData::invoiceCounter),
                     field(12, "tenant", &LastInvoiceData::tenant),
                     field(13, "recordCreatedAt", &LastInvoiceData::recordCreatedAt),
                     field(14, "updatedAt", &LastInvoiceData::updatedAt),
                     field(15, "version", &LastInvoiceData::version),
                 }) {}

LastInvoiceBilledByAdapter::LastInvoiceBilledByAdapter()
    : TableCodec(kTypeId, "LastInvoiceBilledBy",
                 {
                     field(0, "id", &LastInvoiceBilledBy::id),
                     field(1, "corpId", &LastInvoiceBilledBy::corpId),
                     field(2, "name", &LastInvoiceBilledBy::name),
                     field(3, "address", &LastInvoiceBilledBy::address),
                 }) {}

// The id sits at index 4 here but at 0 in the billed-by table, so the two layouts are not
// interchangeable.
LastInvoiceBilledToAdapter::LastInvoiceBilledToAdapter()
    : TableCodec(kTypeId, "LastInvoiceBilledTo",
                 {
                     field(0, "email", &LastInvoiceBilledTo::email),
                     field(1, "phone", &LastInvoiceBilledTo::phone),
                     field(2, "name", &LastInvoiceBilledTo::name),
                     field(3, "address", &LastInvoiceBilledTo::address),
                     field(4, "id", &LastInvoiceBilledTo::id),
                 }) {}

// The amounts accept only stored reals; an integer 5 is rejected as another kind.
LastInvoiceTotalAdapter::LastInvoiceTotalAdapter()
    : TableCodec(kTypeId, "LastInvoiceTotal",
                 {
                     field(0, "amountTaxExcluded", &LastInvoiceTotal::amountTaxExcluded),
                     field(1, "amountTaxIncluded", &LastInvoiceTotal::amountTaxIncluded),
                     field(2, "taxAmount", &LastInvoiceTotal::taxAmount),
                     field(3, "taxes", &LastInvoiceTotal::taxes),
                     field(4, "discount", &LastInvoiceTotal::discount),
                 }) {}

LastInvoiceTaxAdapter::LastInvoiceTaxAdapter()
    : TableCodec(kTypeId, "LastInvoiceTax",
                 {
                     field(0, "id", &LastInvoiceTax::id),
                     field(1, "taxCode", &LastInvoiceTax::taxCode),
                     field(2, "amount", &LastInvoiceTax::amount),
                 }) {}

}  // namespace tuvek
