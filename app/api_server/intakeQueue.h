#pragma once

// What the REST route and the gRPC method do with a pushed invoice, between
// their edges: authorise the client, queue the invoice once under its number
// and make it durable before the client hears of it.

#include "models/createInvoice.h"
#include "models/invoice.h"
#include "models/user.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tuvek::store {
class Store;
class TypeRegistry;
}

namespace tuvek {

// What the intake cannot do for want of a box that could not be opened at
// start-up; its text says which and what to do. Answered as 503.
class IntakeUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lives on the Qt thread, over the store and the app's one invoice queue
// (both must outlive it, or close() be called before they go).
class IntakeQueue {
public:
    // Over the boxes the store has open: while "invoice", "invoiceNo" or
    // "ACCEPTED_INVOICES" is not, every invoice is refused, while "user" is
    // not, every client.
    IntakeQueue(store::Store& store, CreateInvoice& queue);

    // The enabled user with this key and secret (see authorizedUser), or null.
    // Throws IntakeUnavailable while the box "user" is not open: no client
    // can be told apart from another then.
    std::shared_ptr<User> authorize(std::string_view key, std::string_view secret) const;

    // Queues `invoice` through the queue (an already queued number is not
    // stored again) and completes, on the event loop, once every frame written
    // to the box "invoice" so far is on stable storage; so a duplicate is
    // acknowledged only once the first invoice is durable too. The count in
    // "invoiceNo" is not waited for: it is restored from the queue.
    // Returns `invoice`. Throws InvoiceQueueError (no number, bad key, amounts
    // that are not finite) with nothing written, StoreError (a failed write or
    // sync), IntakeUnavailable while the queue's boxes are not open. The caller
    // keeps this object alive until the task completes.
    // `prepared` comes from prepare(): its frame, encoded where it was parsed,
    // is what the loop writes.
    QCoro::Task<std::shared_ptr<Invoice>> queueDurably(PreparedInvoice prepared);

    // Any thread, even after the store has gone: the invoice with its frame
    // encoded for the queue (CreateInvoice::prepare).
    PreparedInvoice prepare(std::shared_ptr<Invoice> invoice) const;

    // UserAuth.id of the signed-in user ("authorized_user" of "user_auth"), or
    // null when none is stored or that box is not open.
    std::optional<std::string> signedInUserId() const;

    // The server that owns this is gone: the store and the queue may go too,
    // so from now on nothing is authorised, read or queued. Answers still
    // awaited finish without them.
    void close() { closed_ = true; }

private:
    store::Store& store_;
    std::shared_ptr<const store::TypeRegistry> registry_;  // filled at start-up, only read after
    CreateInvoice& queue_;
    bool closed_ = false;
};

}  // namespace tuvek
