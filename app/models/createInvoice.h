#pragma once

// The one entry that queues a new invoice, for the REST and gRPC intake and
// every connector. The queue is the box "invoice", keyed by invoice number.

#include "models/boxNames.h"
#include "models/invoice.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <stdexcept>

namespace tuvek::store {
class Box;
class Store;
}  // namespace tuvek::store

namespace tuvek {

// An invoice that cannot be queued at all; nothing was changed.
class InvoiceQueueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws InvoiceQueueError naming the first amount of `invoice` (line prices,
// tax amounts and rates, totals) that is NaN or infinite: such an invoice
// could never be posted (JSON has no such numbers).
void requireFiniteAmounts(const Invoice& invoice);

// Completes, on the event loop, once every frame written to the boxes
// "invoice" and "invoiceNo" so far is on stable storage: one group-committed
// sync of each, shared with concurrent callers. Throws StoreError when a box
// is not open or a sync fails. The boxes must stay open until it completes.
QCoro::Task<void> queueDurable(store::Store& store);

class CreateInvoice {
public:
    static constexpr const char* kInvoiceBox = boxes::kInvoice;
    static constexpr const char* kCounterBox = boxes::kInvoiceNo;
    static constexpr const char* kCounterKey = "count";

    // Over the open boxes "invoice" and "invoiceNo" of `store` (StoreError
    // when one is not open). The boxes must outlive this object.
    explicit CreateInvoice(store::Store& store);
    CreateInvoice(store::Box& invoices, store::Box& counter);

    // Stores `invoice` under its number, and raises "count" in "invoiceNo" by
    // one (an absent count counts as 1), unless the number is queued already:
    // the first invoice under a number wins and a later one is dropped.
    // Returns `invoice` either way.
    //
    // Runs on the store's thread. The writes are synchronous; callers that must
    // know the invoice is durable await flushed() on the box "invoice" after it.
    // Throws InvoiceQueueError, with nothing changed, for an invoice without a
    // number or with one that is no valid key (empty, over 255 UTF-8 bytes, a
    // control character), or with an amount that is not finite; StoreError
    // when a write fails (the invoice's write: nothing changed; the count's:
    // the invoice stays queued and the count as it was).
    std::shared_ptr<Invoice> handle(std::shared_ptr<Invoice> invoice);

private:
    store::Box& invoices_;
    store::Box& counter_;
};

}  // namespace tuvek
