/*
 * Describes a kept Semper POS reply to the record store, one field table for each level of the
 * reply. The reply holds a list of invoices, and each invoice holds its customer and its lines, so
 * storing one reply involves all four codecs and they must all be registered. None of the tables
 * marks a field as protected or as required, which is why the constructors take no protector.
 */
#include "models/semperPos.h"

namespace tuvek::semper {

SemperPosModalAdapter::SemperPosModalAdapter()
    : TableCodec(kTypeId, "SemperPosModal",
                 {
                     field(0, "verificationCode", &SemperPosModal::verificationCode),
                     field(1, "invoices", &SemperPosModal::invoices),
                 }) {}

// `billedTo` and `items` are records with type numbers of their own, 46 and 47, while the amounts
// lie directly in the invoice and not in a nested total.
SemperPosInvoiceAdapter::SemperPosInvoiceAdapter()
    : TableCodec(kTypeId, "SemperPosInvoice",
                 {
                     field(0, "invoiceNumber", &SemperPosInvoice::invoiceNumber),
                     field(1, "createdAt", &SemperPosInvoice::createdAt),
                     field(2, "billedTo", &SemperPosInvoice::billedTo),
                     field(3, "items", &SemperPosInvoice::items),
                     field(4, "amountTaxExcluded", &SemperPosInvoice::amountTaxExcluded),
                     field(5, "amountTaxIncluded", &SemperPosInvoice::amountTaxIncluded),
                     field(6, "taxAmount", &SemperPosInvoice::taxAmount),
                     field(7, "discount", &SemperPosInvoice::discount),
                 }) {}

BilledToAdapter::BilledToAdapter()
    : TableCodec(kTypeId, "BilledTo",
                 {
                     field(0, "name", &BilledTo::name),
                     field(1, "phone", &BilledTo::phone),
                     field(2, "email", &BilledTo::email),
                     field(3, "address", &BilledTo::address),
                 }) {}

// Inside this namespace `Items` means semper::Items, so the members listed are those of the Semper
// POS line, not of the app's own invoice line.
ItemsAdapter::ItemsAdapter()
    : TableCodec(kTypeId, "Items",
                 {
                     field(0, "id", &Items::id),
                     field(1, "name", &Items::name),
                     field(2, "description", &Items::description),
                     field(3, "quantity", &Items::quantity),
                     field(4, "price", &Items::price),
                     field(5, "unitPrice", &Items::unitPrice),
                     field(6, "taxAmount", &Items::taxAmount),
                 }) {}

}  // namespace tuvek::semper
