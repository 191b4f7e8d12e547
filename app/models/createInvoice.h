#pragma once

// The one entry that queues a new invoice, for the REST and gRPC intake and
// every connector. The queue is the box "invoice", keyed by invoice number;
// the numbers the authority accepted are kept apart (AcceptedInvoices), so a
// number leaves the queue only to be kept there.

#include "models/acceptedInvoices.h"
#include "models/boxNames.h"
#include "models/invoice.h"
#include "store/encodedFrame.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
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

// An invoice with its frame for the box "invoice" encoded ahead, where it was
// parsed, so the event loop only writes it.
struct PreparedInvoice {
    std::shared_ptr<Invoice> invoice;
    std::optional<store::EncodedFrame> frame;  // none when it could not be encoded: handle() encodes or refuses it
};

// The invoice queue's one owner: the application's context makes one and
// hands it to the connectors' sink and to the intake, so every invoice, from
// wherever it comes, raises the one count.
//
// Event-loop thread, but for prepare().
class CreateInvoice {
public:
    static constexpr const char* kInvoiceBox = boxes::kInvoice;
    static constexpr const char* kCounterBox = boxes::kInvoiceNo;
    static constexpr const char* kCounterKey = "count";

    // Over the boxes "invoice", "invoiceNo" and "ACCEPTED_INVOICES" of
    // `store`, which must outlive this object; the last is opened here when it
    // is not open yet. They need not be open: while one is not, handle()
    // throws StoreError. When the first two are, a count below one more than
    // the invoices queued (its last writes lost with a power cut) is raised
    // to that at once. The first time the accepted numbers' box is there, the
    // numbers the queue holds marked synced are kept in it over the next
    // turns of the event loop.
    explicit CreateInvoice(store::Store& store);
    CreateInvoice(const CreateInvoice&) = delete;
    CreateInvoice& operator=(const CreateInvoice&) = delete;

    // Stores `invoice` under its number, and raises "count" in "invoiceNo" by
    // one (an absent count counts as 1, and a count below one more than the
    // invoices queued counts as that), unless the number is queued already or
    // was accepted by the authority: the first invoice under a number wins
    // and a later one is dropped, also once the queue no longer holds it.
    // Returns `invoice` either way.
    //
    // The invoice's write is synchronous; callers that must know the invoice
    // is durable await durable() after it. The count reaches its box when the
    // event-loop turn ends, once for all the invoices of the turn
    // (writePendingCount writes it sooner). It is restored from the queue, so
    // it need not be durable, and a count that cannot be written stops nothing
    // (the next one written makes up for it).
    // Throws InvoiceQueueError, with nothing changed, for an invoice without a
    // number or with one that is no valid key (empty, over 255 UTF-8 bytes, a
    // control character), or with an amount that is not finite; StoreError
    // when a box is not open or the invoice's write fails (nothing changed).
    std::shared_ptr<Invoice> handle(std::shared_ptr<Invoice> invoice);
    // The same, writing the frame encoded ahead when it is the invoice's. The
    // invoice must not have changed since prepare().
    std::shared_ptr<Invoice> handle(PreparedInvoice prepared);

    // Any thread, with the registry of the store the invoice goes to (filled
    // at start-up): encodes the invoice under its number as handle() stores it.
    static PreparedInvoice prepare(const store::TypeRegistry& registry, std::shared_ptr<Invoice> invoice);

    // Completes, on the event loop, once every frame written to the box
    // "invoice" so far is on stable storage: one group-committed sync, shared
    // with concurrent callers. The count in "invoiceNo" is not waited for: it
    // is restored from the queue. Throws StoreError when the box is not open
    // or a sync fails. The box must stay open until it completes.
    QCoro::Task<void> durable();

    // Whether an invoice of `number` is in the box "invoice" or was accepted
    // (handle() would drop it); false while those boxes are not open.
    bool isQueued(const std::string& number) const;
    // Whether the authority accepted an invoice of `number`.
    bool isAccepted(const std::string& number) const { return accepted_.contains(number); }

    // The posting queue's word that the authority accepted `number`: kept
    // before the queue marks the invoice synced, and on stable storage when
    // this completes. Throws StoreError when it cannot be kept.
    QCoro::Task<void> keepAccepted(std::string number);

    // Empties the box "invoice" (synced and pending invoices alike) once what
    // must outlive it is on stable storage: every number it holds marked
    // synced kept as accepted, and the count. An invoice whose post left
    // without an answer (sentAt) stays, marked emptied, until the posting
    // queue learns whether the authority has it. Completes once the emptying
    // is on stable storage. Returns how many entries it held. Throws
    // StoreError, with nothing emptied, when the invoices or the accepted
    // numbers' box is not open or a write or sync before the emptying fails.
    // When the emptying's own write or sync fails, every invoice is put back
    // as it was (those held unmarked; an entry changed meanwhile as it is
    // now), made durable again, and then it throws: its text says the
    // invoices were kept, and whether they are on stable storage yet (if
    // not, the box writes them once a later sync holds). It holds a copy of
    // the queue's frames (as much memory as its live part of the file) until
    // its sync has answered. The queue and its boxes must stay until it
    // completes.
    QCoro::Task<std::size_t> emptyQueue();

    // Writes the count that the invoices queued in this turn of the event
    // loop raised, now rather than when the turn ends (before the count is
    // made durable, say). Does nothing when none waits.
    void writePendingCount();

private:
    struct PendingCount;

    // The stored count, or a higher one waiting to be written.
    std::int64_t currentCount(const store::Box& counter) const;
    void restoreCount();
    void raiseCount(store::Box& counter, std::int64_t next);
    static void writePending(PendingCount& pending, store::Box& counter);

    store::Store& store_;
    AcceptedInvoices accepted_;
    // Shared with the write the event loop runs when the turn ends, which
    // may come after this object has gone.
    std::shared_ptr<PendingCount> pending_;
};

}  // namespace tuvek
