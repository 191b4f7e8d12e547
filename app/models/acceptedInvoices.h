#pragma once

// The invoice numbers the authority has accepted, kept in the box
// "ACCEPTED_INVOICES" apart from the queue. The queue can be emptied (the log
// page's "Delete invoices") or lost with its file while the sources still read
// those sales again (a look-back, a day still open, a business date, Tally's
// range), and a client may push one again: the queue drops a number kept here
// as it drops one it holds.
//
// One entry per number: the number as its text key and no value, so a frame
// is 11 bytes beside the number and the box's index holds one key each. The
// integer key 0 says that the numbers the queue had marked synced before this
// box existed have all been taken over.
//
// Event-loop thread. The invoice queue (CreateInvoice) owns it.

#include "models/boxNames.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tuvek::store {
class Box;
class Store;
}  // namespace tuvek::store

namespace tuvek {

class AcceptedInvoices {
public:
    static constexpr const char* kBox = boxes::kAcceptedInvoices;
    static constexpr std::uint32_t kTakenOverKey = 0;

    // Over the box of `store` (which must outlive this object), opened now
    // when it is not open yet. One that cannot be opened stays closed (its
    // file as it is): contains() is false, and writes throw StoreError.
    explicit AcceptedInvoices(store::Store& store);
    AcceptedInvoices(const AcceptedInvoices&) = delete;
    AcceptedInvoices& operator=(const AcceptedInvoices&) = delete;

    bool isOpen() const;
    // The box; throws StoreError while it is not open.
    store::Box& box() const;

    // Whether `number` was accepted; false while the box is not open.
    bool contains(const std::string& number) const;

    // Keeps `number` (one frame, written now; nothing when kept already) and
    // completes once it is on stable storage. Throws StoreError when the box
    // is not open, the write or the sync fails.
    QCoro::Task<void> keep(std::string number);

    // Keeps now every number that `queue` (the box "invoice") holds marked
    // synced and that is not kept yet, and marks the queue taken over; returns
    // how many it wrote. Reads the queue's index only, never an invoice.
    // Not durable until durable(). Throws StoreError as keep() does.
    std::size_t keepSynced(const store::Box& queue);

    // The first run with this box: keepSynced() spread over turns of the event
    // loop, a few thousand numbers a turn, so a large queue does not hold up
    // start-up. Does nothing once the queue has been taken over. Until it has
    // ended the queue itself still holds those numbers.
    void takeOverLater(const store::Box& queue);

    // Completes once every number kept so far is on stable storage. Throws
    // StoreError when the box is not open or a sync fails.
    QCoro::Task<void> durable();

private:
    store::Store& store_;
};

}  // namespace tuvek
